// The vx5sim program: parses the command line, runs the simulator until SIGINT or
// SIGTERM, then saves the flash and prints a one-line summary on stdout.
// SIGUSR1 power-cycles the R/W.
#include "sim/Simulator.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    const char c = static_cast<char>(sig);
    // Only async-signal-safe work here: hand the signal to the event loop.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &c, 1);
}

void installSignal(int sig)
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
}

// Where the servers listen, for whoever started the program with ports of 0. The
// file appears whole (written aside, then renamed), so a reader that finds it can
// trust it; it is written before the start line, so a reader woken by that line
// finds it too.
bool writePortsFile(const QString& path, const vx5sim::Simulator& sim, QString* error)
{
    const QJsonObject o{{QStringLiteral("address"), sim.address().toString()},
                        {QStringLiteral("dataPort"), int(sim.dataPort())},
                        {QStringLiteral("telnetPort"), int(sim.telnetPort())},
                        {QStringLiteral("pid"), QCoreApplication::applicationPid()}};
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n') < 0
        || !f.commit()) {
        *error = QStringLiteral("cannot write the ports file %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vx5sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VX5SIM_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << vx5sim::usageText();
        return 0;
    }
    // "NAME VERSION" on one line, the form help2man reads the manual page's version from.
    if (args.contains(QStringLiteral("--version")) || args.contains(QStringLiteral("-v"))) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    vx5sim::Config config;
    QString error;
    if (!vx5sim::parseArgs(args, config, &error)) {
        err << "vx5sim: " << error << "\n(--help lists the options)\n";
        return 2;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        err << "vx5sim: cannot create the signal pipe\n";
        return 1;
    }
    vx5sim::Simulator sim(config);
    QSocketNotifier notifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        if (::read(signalPipe[1], &c, 1) != 1)
            return;
        if (c == SIGUSR1) {
            err << "vx5sim: power cycle\n";
            err.flush();
            sim.powerCycle();
        } else {
            QCoreApplication::quit();
        }
    });
    installSignal(SIGINT);
    installSignal(SIGTERM);
    installSignal(SIGUSR1);
    std::signal(SIGPIPE, SIG_IGN);

    if (!sim.start(&error) || (!config.portsFile.isEmpty() && !writePortsFile(config.portsFile, sim, &error))) {
        err << "vx5sim: " << error << "\n";
        return 1;
    }
    err << "vx5sim: data bridge " << sim.address().toString() << ':' << sim.dataPort() << ", Telnet "
        << sim.address().toString() << ':' << sim.telnetPort() << ", gateway " << sim.gatewaySpeed()
        << " bps, R/W " << (sim.rwState() == vx5sim::Simulator::RwState::Normal ? "normal firmware" : "boot loader")
        << " at " << sim.rwSpeed() << " bps\n";
    err.flush();

    const int rc = app.exec();
    sim.stop();
    out << sim.summary() << '\n';
    out.flush();
    return rc;
}
