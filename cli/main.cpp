// vx5update-cli: updates one R/W, or a fleet of gateways, without a window.
#include <QCoreApplication>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "files/Escape.h"

using namespace vx5::cli;

// Dispatches on the first argument; each subcommand gets only the arguments after its own word,
// and its return value becomes the exit code.
int main(int argc, char* argv[])
{
    // Made first: QCoreApplication::arguments() reads the command line from this object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vx5update-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VX5_VERSION));

    // A reader of stdout that goes away must not kill an update half-way.
    platform::KeepRunningWithoutReader();

    // mid(1) drops the program path; value(0) gives an empty string when no argument was given,
    // and that falls through to the usage error.
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        Stream(platform::StdStream::Out).Write(HelpText());
        return kExitOk;
    }
    if (command == QLatin1String("--version")) {
        Stream(platform::StdStream::Out).Write(QStringLiteral("vx5update-cli %1\n").arg(QLatin1String(VX5_VERSION)));
        return kExitOk;
    }
    if (command == QLatin1String("update"))
        return RunUpdate(args.mid(1));
    if (command == QLatin1String("check"))
        return RunCheck(args.mid(1));
    if (command == QLatin1String("fleet"))
        return RunFleet(args.mid(1));
    if (command == QLatin1String("history"))
        return RunHistory(args.mid(1));

    // The unknown word is shown through EchoArgument rather than as typed; an empty command reads
    // "no command".
    Stream(platform::StdStream::Err)
        .Write(QStringLiteral("vx5update-cli: %1\nTry 'vx5update-cli --help'.\n")
                   .arg(command.isEmpty() ? QStringLiteral("no command")
                                          : QStringLiteral("unknown command '%1'").arg(vx5::files::EchoArgument(command))));
    return kExitUsage;
}
