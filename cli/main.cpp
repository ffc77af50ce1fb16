// vx5update-cli: updates one R/W, or a fleet of gateways, without a window.
#include <QCoreApplication>
#include <QTextStream>
#include <csignal>

#include "cli/Commands.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vx5update-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VX5_VERSION));

    // A reader of stdout that goes away must not kill an update half-way.
    std::signal(SIGPIPE, SIG_IGN);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        out << vx5::cli::HelpText();
        return vx5::cli::kExitOk;
    }
    if (command == QLatin1String("--version")) {
        out << "vx5update-cli " << VX5_VERSION << '\n';
        return vx5::cli::kExitOk;
    }
    if (command == QLatin1String("update"))
        return vx5::cli::RunUpdate(args.mid(1));
    if (command == QLatin1String("check"))
        return vx5::cli::RunCheck(args.mid(1));
    if (command == QLatin1String("fleet"))
        return vx5::cli::RunFleet(args.mid(1));

    err << "vx5update-cli: " << (command.isEmpty() ? QStringLiteral("no command") : QStringLiteral("unknown command '%1'").arg(command))
        << "\nTry 'vx5update-cli --help'.\n";
    return vx5::cli::kExitUsage;
}
