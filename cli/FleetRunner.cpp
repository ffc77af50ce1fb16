// The fleet's units as child processes: started up to the job limit, watched for
// their progress on stderr and their one JSON object on stdout, stopped when they
// overrun or when the operator presses Ctrl+C twice.
#include "cli/FleetRunner.h"

#include "cli/Commands.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace vx5::cli {

namespace {

// Bounds on what is kept of a unit's output; a unit that floods its pipes must
// not take the fleet's memory with it.
constexpr qsizetype kMaxStdoutBytes = 1 << 20;
constexpr qsizetype kMaxLineBytes = 4096;

// Operator log lines that come only after the R/W has gone into program mode.
const char* const kProgramModeMarks[] = {"ID照合", "イレース", "ライト", "ベリファイ"};

const QString kTimedOut = QStringLiteral("timed out");
const QString kInterrupted = QStringLiteral("interrupted");

// The last line of out that parses as a JSON object.
bool lastJsonObject(const QByteArray& out, QJsonObject& object)
{
    const QList<QByteArray> lines = out.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return false;
        object = doc.object();
        return true;
    }
    return false;
}

} // namespace

struct FleetRunner::Child {
    QProcess process;
    QTimer timeout;
    QByteArray out;
    QByteArray errLine; // the unfinished last line of stderr
    bool outOverflow = false;
};

QString UnitLogName(const FleetTarget& target)
{
    QString name = target.host + QLatin1Char('_') + QString::number(target.port) + QStringLiteral(".log");
    for (QChar& c : name) {
        const bool plain = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('.') || c == QLatin1Char('_') ||
                           c == QLatin1Char('-');
        if (!plain)
            c = QLatin1Char('_');
    }
    return name;
}

QJsonObject EmptyUnitResult(const FleetTarget& target, bool check, int exitCode, const QString& error, double seconds)
{
    QJsonObject o;
    o.insert(QStringLiteral("gateway"), target.Gateway());
    o.insert(QStringLiteral("telnetPort"), target.telnetPort);
    for (const char* key : {"verdict", "failStage", "speedFound", "romVersionBefore", "romVersionAfter", "model",
                            "imageCrc", "imageVersion", "pagesWritten"})
        o.insert(QLatin1String(key), QJsonValue::Null);
    o.insert(QStringLiteral("advice"), QJsonArray());
    o.insert(QStringLiteral("seconds"), seconds);
    o.insert(QStringLiteral("exitCode"), exitCode);
    o.insert(QStringLiteral("error"), error);
    if (check)
        o.insert(QStringLiteral("allowed"), false);
    return o;
}

bool ShowsProgramMode(const QString& line)
{
    for (const char* mark : kProgramModeMarks) {
        if (line.contains(QString::fromUtf8(mark)))
            return true;
    }
    return false;
}

FleetRunner::FleetRunner(FleetOptions options, const QList<FleetTarget>& targets, QObject* parent)
    : QObject(parent), options_(std::move(options))
{
    for (const FleetTarget& target : targets) {
        FleetUnit unit;
        unit.target = target;
        units_.append(unit);
    }
    children_.resize(static_cast<size_t>(units_.size()));
    options_.jobs = qMax(1, options_.jobs);
}

FleetRunner::~FleetRunner()
{
    // Never leave a unit behind unwatched: whoever destroys a runner that has not
    // finished has given up on it.
    for (auto& child : children_) {
        if (child && child->process.state() != QProcess::NotRunning) {
            child->process.disconnect();
            child->process.kill();
            child->process.waitForFinished(options_.killGraceMs);
        }
    }
}

QStringList FleetRunner::UnitArguments(const FleetTarget& target) const
{
    QStringList args = options_.programArgs;
    args << (options_.check ? QStringLiteral("check") : QStringLiteral("update"));
    args << QStringLiteral("--gateway") << target.Gateway();
    args << QStringLiteral("--telnet-port") << QString::number(target.telnetPort);
    if (options_.fast)
        args << QStringLiteral("--fast");
    if (options_.fastSearch)
        args << QStringLiteral("--fast-search");
    if (!options_.check) {
        if (options_.bootSpeed != 0)
            args << QStringLiteral("--boot-speed") << QString::number(options_.bootSpeed);
        if (!options_.imagePath.isEmpty())
            args << QStringLiteral("--image") << options_.imagePath;
        if (options_.skipCurrent)
            args << QStringLiteral("--skip-current");
        if (!options_.logDir.isEmpty())
            args << QStringLiteral("--log") << QDir(options_.logDir).filePath(UnitLogName(target));
    }
    args << QStringLiteral("--json");
    return args;
}

int FleetRunner::Running() const
{
    int n = 0;
    for (const FleetUnit& unit : units_)
        n += unit.state == UnitState::Running ? 1 : 0;
    return n;
}

void FleetRunner::Start()
{
    startMore();
    checkFinished();
}

void FleetRunner::startMore()
{
    while (interrupts_ == 0 && next_ < units_.size() && Running() < options_.jobs)
        startUnit(next_++);
}

void FleetRunner::startUnit(int index)
{
    FleetUnit& unit = units_[index];
    auto child = std::make_unique<Child>();
    QProcess& process = child->process;
    // A process group of its own: Ctrl+C on the terminal reaches the fleet alone,
    // which decides what each unit gets.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.setProgram(options_.program);
    process.setArguments(UnitArguments(unit.target));
    process.setStandardInputFile(QProcess::nullDevice());

    connect(&process, &QProcess::readyReadStandardOutput, this, [this, index] {
        Child& c = *children_[static_cast<size_t>(index)];
        c.out += c.process.readAllStandardOutput();
        if (c.out.size() > kMaxStdoutBytes) {
            c.out = c.out.right(kMaxStdoutBytes);
            c.outOverflow = true;
        }
    });
    connect(&process, &QProcess::readyReadStandardError, this, [this, index] { readProgress(index); });
    connect(&process, &QProcess::finished, this, [this, index](int code, QProcess::ExitStatus status) {
        unitEnded(index, status == QProcess::CrashExit, code, QString());
    });
    connect(&process, &QProcess::errorOccurred, this, [this, index](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            const QString why = children_[static_cast<size_t>(index)]->process.errorString();
            unitEnded(index, false, kExitFailed, QStringLiteral("the unit's process did not start: %1").arg(why));
        }
    });

    child->timeout.setSingleShot(true);
    child->timeout.setInterval(options_.unitTimeoutMs);
    connect(&child->timeout, &QTimer::timeout, this, [this, index] { stopUnit(index, UnitStop::TimedOut); });

    unit.state = UnitState::Running;
    unit.started = true;
    unit.clock.start();
    children_[static_cast<size_t>(index)] = std::move(child);
    Child& c = *children_[static_cast<size_t>(index)];
    c.timeout.start();
    Q_EMIT unitStarted(index);
    c.process.start();
}

void FleetRunner::readProgress(int index)
{
    Child& c = *children_[static_cast<size_t>(index)];
    FleetUnit& unit = units_[index];
    c.errLine += c.process.readAllStandardError();
    bool changed = false;
    for (;;) {
        const qsizetype end = c.errLine.indexOf('\n');
        if (end < 0)
            break;
        QString line = QString::fromUtf8(c.errLine.left(end)).trimmed();
        c.errLine.remove(0, end + 1);
        // The unit's time stamp says nothing the fleet's display does not.
        static const QRegularExpression kTimeStamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] "));
        line.remove(kTimeStamp);
        if (line.isEmpty())
            continue;
        unit.progress = line;
        unit.pastProgramMode = unit.pastProgramMode || ShowsProgramMode(line);
        changed = true;
    }
    if (c.errLine.size() > kMaxLineBytes)
        c.errLine.clear();
    if (changed)
        Q_EMIT unitProgress(index);
}

void FleetRunner::stopUnit(int index, UnitStop why)
{
    FleetUnit& unit = units_[index];
    Child& c = *children_[static_cast<size_t>(index)];
    if (unit.state != UnitState::Running || c.process.state() == QProcess::NotRunning)
        return;
    if (unit.stop != UnitStop::None) {
        // Already being stopped: a further Ctrl+C does not wait for the grace.
        if (why == UnitStop::Interrupted)
            c.process.kill();
        return;
    }
    unit.stop = why;
    c.timeout.stop();
    // Until the process is reaped its id is still its own, so signalling it is
    // safe while QProcess reports it running.
    auto signal = [this, index](int sig) {
        QProcess& p = children_[static_cast<size_t>(index)]->process;
        if (p.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(p.processId()), sig);
    };
    signal(SIGINT);
    QTimer::singleShot(options_.secondSignalMs, this, [signal] { signal(SIGINT); });
    QTimer::singleShot(options_.secondSignalMs + options_.killGraceMs, this, [this, index] {
        QProcess& p = children_[static_cast<size_t>(index)]->process;
        if (p.state() != QProcess::NotRunning)
            p.kill();
    });
}

void FleetRunner::Interrupt()
{
    ++interrupts_;
    if (interrupts_ >= 2) {
        for (int i = 0; i < units_.size(); ++i) {
            if (units_[i].state == UnitState::Running)
                stopUnit(i, UnitStop::Interrupted);
        }
    }
    checkFinished();
}

void FleetRunner::unitEnded(int index, bool crashed, int exitCode, const QString& failure)
{
    FleetUnit& unit = units_[index];
    if (unit.state != UnitState::Running)
        return;
    Child& c = *children_[static_cast<size_t>(index)];
    c.timeout.stop();
    c.out += c.process.readAllStandardOutput();
    readProgress(index);
    c.errLine += '\n'; // a last line without its end still counts
    readProgress(index);
    unit.wallMs = unit.clock.elapsed();
    const double seconds = static_cast<double>(unit.wallMs) / 1000.0;

    QJsonObject result;
    const bool hasResult = failure.isEmpty() && !c.outOverflow && lastJsonObject(c.out, result);
    if (!failure.isEmpty()) {
        unit.exitCode = kExitFailed;
        result = EmptyUnitResult(unit.target, options_.check, unit.exitCode, failure, seconds);
    } else if (unit.stop == UnitStop::None && crashed) {
        unit.exitCode = kExitFailed;
        result = EmptyUnitResult(unit.target, options_.check, unit.exitCode,
                                 QStringLiteral("the unit's process crashed"), seconds);
    } else if (unit.stop == UnitStop::None && !hasResult) {
        unit.exitCode = kExitFailed;
        QString why = QStringLiteral("the unit's process ended (exit %1) without a result").arg(exitCode);
        if (!unit.progress.isEmpty())
            why += QStringLiteral(": ") + unit.progress;
        result = EmptyUnitResult(unit.target, options_.check, unit.exitCode, why, seconds);
    } else if (unit.stop == UnitStop::None || (unit.stop == UnitStop::Interrupted && hasResult && !crashed)) {
        // The process's own exit code is what counts; its object repeats it.
        // After Ctrl+C too: a unit that gave its account of how it stopped (or
        // reached its verdict first) is taken at its word.
        unit.exitCode = exitCode;
        if (unit.stop == UnitStop::Interrupted && exitCode != kExitOk &&
            !result.value(QStringLiteral("error")).isString())
            result.insert(QStringLiteral("error"), kInterrupted);
    } else {
        // Timed out, or killed after Ctrl+C before it could say a word. What the
        // unit said about itself is kept (in particular needsRewrite).
        const QString why = unit.stop == UnitStop::TimedOut ? kTimedOut : kInterrupted;
        unit.exitCode = kExitFailed;
        if (!hasResult)
            result = EmptyUnitResult(unit.target, options_.check, unit.exitCode, why, seconds);
        result.insert(QStringLiteral("error"), why);
        result.insert(QStringLiteral("verdict"), QJsonValue::Null);
        // A unit killed before it could say whether the R/W was left in its
        // boot loader: its progress tells, or at least it may have been.
        if (!hasResult && !options_.check)
            result.insert(unit.pastProgramMode ? QStringLiteral("needsRewrite") : QStringLiteral("mayNeedRewrite"), true);
    }
    if (!result.contains(QStringLiteral("gateway")))
        result.insert(QStringLiteral("gateway"), unit.target.Gateway());
    if (!result.contains(QStringLiteral("telnetPort")))
        result.insert(QStringLiteral("telnetPort"), unit.target.telnetPort);
    result.insert(QStringLiteral("exitCode"), unit.exitCode);
    unit.result = result;
    unit.state = UnitState::Done;
    Q_EMIT unitFinished(index);

    startMore();
    checkFinished();
}

void FleetRunner::checkFinished()
{
    if (finished_ || Running() > 0)
        return;
    if (next_ < units_.size() && interrupts_ == 0)
        return;
    // Whatever was never started stays so, with a record of its own.
    for (int i = 0; i < units_.size(); ++i) {
        FleetUnit& unit = units_[i];
        if (unit.state != UnitState::Waiting)
            continue;
        unit.state = UnitState::Done;
        unit.exitCode = kExitFailed;
        unit.result = EmptyUnitResult(unit.target, options_.check, unit.exitCode,
                                      QStringLiteral("not started (interrupted)"), 0.0);
        unit.result.insert(QStringLiteral("seconds"), QJsonValue::Null);
        Q_EMIT unitFinished(i);
    }
    finished_ = true;
    Q_EMIT finished();
}

} // namespace vx5::cli
