/*
 * Runs vx5sim as a child process and finds out where it listens. Start launches it with a
 * --ports-file inside a private temporary folder and waits, on its stderr output, until that file
 * exists. readPortsFile then takes the address and both ports from the file's JSON. Each method
 * that touches the process appends its stderr to stderr_, so Stderr and WaitForStderr see
 * everything since the start. Stop ends the process; Start calls it first and on each failure, and
 * so does the destructor.
 */
#include "support/SimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <sys/types.h>

namespace vx5::test {

namespace {
const QString kPortsFileName = QStringLiteral("ports.json");
}

SimProcess::SimProcess(QString program) : program_(program.isEmpty() ? BuiltProgram() : std::move(program))
{
    // With stderr as the read channel, waitForReadyRead in Start and WaitForStderr wakes on the
    // simulator's stderr output, not on stdout.
    process_.setReadChannel(QProcess::StandardError);
}

SimProcess::~SimProcess()
{
    Stop();
}

QString SimProcess::BuiltProgram()
{
    return QStringLiteral(VX5_SIM_PATH);
}

QStringList SimProcess::InstantArgs()
{
    return {QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--data-port"), QStringLiteral("0"),
            QStringLiteral("--telnet-port"), QStringLiteral("0"), QStringLiteral("--erase-ms"), QStringLiteral("0"),
            QStringLiteral("--program-ms"), QStringLiteral("0")};
}

bool SimProcess::Start(const QStringList& args, int timeoutMs)
{
    Stop();
    stderr_.clear();
    error_.clear();
    // The ports are zeroed before any early return, so a failed start never reports the ports of
    // the previous run.
    dataPort_ = telnetPort_ = 0;
    if (program_.isEmpty()) {
        error_ = QStringLiteral("vx5sim is not built");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder for the ports file: ") + dir_.errorString();
        return false;
    }
    const QString portsFile = dir_.filePath(kPortsFileName);
    QFile::remove(portsFile); // one from an earlier start must not answer for this one
    // One deadline covers both the process start and the wait for the ports file, so timeoutMs
    // bounds the whole of Start.
    QDeadlineTimer deadline(timeoutMs);
    process_.start(program_, QStringList(args) << QStringLiteral("--ports-file") << portsFile);
    if (!process_.waitForStarted(int(deadline.remainingTime()))) {
        error_ = QStringLiteral("vx5sim did not start: ") + process_.errorString();
        return false;
    }
    // vx5sim writes the file and then its start line on stderr: that line (or its
    // end) is the event to wait for, so nothing polls.
    while (!QFile::exists(portsFile)) {
        const bool more = process_.waitForReadyRead(int(deadline.remainingTime()));
        stderr_ += process_.readAllStandardError();
        // A false waitForReadyRead means that time ran out or the process ended. The file is
        // checked once more because it may have appeared along with the last output.
        if (!more && !QFile::exists(portsFile)) {
            error_ = QStringLiteral("vx5sim did not report its ports%1: %2")
                         .arg(Running() ? QStringLiteral(" in time") : QStringLiteral(" (it ended)"),
                              QString::fromLocal8Bit(stderr_).trimmed());
            Stop();
            return false;
        }
    }
    if (!readPortsFile()) {
        Stop();
        return false;
    }
    return true;
}

bool SimProcess::readPortsFile()
{
    QFile f(dir_.filePath(kPortsFileName));
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("cannot read vx5sim's ports file: ") + f.errorString();
        return false;
    }
    const QByteArray text = f.readAll();
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    address_ = QHostAddress(o.value(QStringLiteral("address")).toString());
    const int data = o.value(QStringLiteral("dataPort")).toInt();
    const int telnet = o.value(QStringLiteral("telnetPort")).toInt();
    // A missing key reads as 0 and a missing address gives a null address, so an empty or broken
    // file fails here. Ports above 65535 would not fit in quint16.
    if (address_.isNull() || data <= 0 || data > 65535 || telnet <= 0 || telnet > 65535) {
        error_ = QStringLiteral("vx5sim's ports file makes no sense: ") + QString::fromUtf8(text);
        return false;
    }
    dataPort_ = quint16(data);
    telnetPort_ = quint16(telnet);
    return true;
}

QString SimProcess::Stop(int timeoutMs)
{
    if (!Running())
        return QString();
    process_.terminate(); // SIGTERM: it saves the flash and prints its summary
    if (!process_.waitForFinished(timeoutMs)) {
        // SIGKILL follows, with a second wait of up to timeoutMs, so Stop can take up to twice the
        // timeout.
        process_.kill();
        process_.waitForFinished(timeoutMs);
    }
    stderr_ += process_.readAllStandardError();
    // Stdout is read only here, after the process has finished, so the summary line is complete.
    return QString::fromLocal8Bit(process_.readAllStandardOutput()).trimmed();
}

bool SimProcess::PowerCycle()
{
    // The result only says whether the signal was delivered to a running process, not whether the
    // simulator acted on it.
    return Running() && ::kill(pid_t(process_.processId()), SIGUSR1) == 0;
}

bool SimProcess::WaitForStderr(const QByteArray& text, int ms)
{
    QDeadlineTimer deadline(ms);
    stderr_ += process_.readAllStandardError();
    while (!stderr_.contains(text)) {
        // The loop ends when the process ends, the deadline passes or no output arrives in time.
        // The read after the loop picks up anything written just before.
        if (!Running() || deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime())))
            break;
        stderr_ += process_.readAllStandardError();
    }
    stderr_ += process_.readAllStandardError();
    return stderr_.contains(text);
}

QByteArray SimProcess::Stderr()
{
    stderr_ += process_.readAllStandardError();
    return stderr_;
}

} // namespace vx5::test
