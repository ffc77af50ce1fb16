// vx5sim as a process, for the tests and the benchmark that need it over real TCP:
// started with its arguments, its ports read from the file it writes once it
// listens (--ports-file), stopped with SIGTERM (so that it saves its flash and
// prints its summary) at the latest when the object goes.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vx5::test {

class SimProcess {
public:
    static constexpr int kStartTimeoutMs = 10000;
    static constexpr int kStopTimeoutMs = 10000;

    // program: the vx5sim to run; empty = the one built with the tests.
    explicit SimProcess(QString program = QString());
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The vx5sim built next to the tests (the build's path, compiled in).
    static QString BuiltProgram();
    // The arguments most tests start from: loopback, any free ports, instant erase and program.
    static QStringList InstantArgs();

    // Starts it with args (--ports-file is added) and waits up to timeoutMs for it
    // to listen. False, with Error() saying why, if it does not start, ends or
    // does not report its ports in time.
    bool Start(const QStringList& args, int timeoutMs = kStartTimeoutMs);
    // SIGTERM, then SIGKILL after timeoutMs; what it printed on stdout (its summary
    // line, trimmed). Empty when it was not running.
    QString Stop(int timeoutMs = kStopTimeoutMs);
    // SIGUSR1: the R/W's power cycle.
    bool PowerCycle();
    // Waits until its stderr has shown text (since the start), or it ends, or ms pass.
    bool WaitForStderr(const QByteArray& text, int ms = kStartTimeoutMs);

    bool Running() const { return process_.state() != QProcess::NotRunning; }
    QHostAddress Address() const { return address_; }
    quint16 DataPort() const { return dataPort_; }
    quint16 TelnetPort() const { return telnetPort_; }
    qint64 Pid() const { return process_.processId(); }
    QString Error() const { return error_; }
    // Everything it wrote on stderr so far.
    QByteArray Stderr();
    QProcess& Process() { return process_; }

private:
    bool readPortsFile();

    QString program_;
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray stderr_;
    QString error_;
    QHostAddress address_;
    quint16 dataPort_ = 0;
    quint16 telnetPort_ = 0;
};

} // namespace vx5::test
