// The fleet's units as child processes: started up to the job limit, watched for
// their progress lines and their result on stdout, stopped when they overrun or
// when the operator presses Ctrl+C twice.
#include "fleet/FleetRunner.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QTimer>

#include "fleet/platform/UnitProcess.h"

namespace vx5::fleet {

namespace {

// Bounds on what is kept of a unit's output; a unit that floods its pipe must
// not take the fleet's memory with it.
constexpr qsizetype kMaxLineBytes = 1 << 20;

const QString kTimedOut = QStringLiteral("timed out");
const QString kInterrupted = QStringLiteral("interrupted");

} // namespace

struct FleetRunner::Child {
    QProcess process;
    QTimer timeout;
    QByteArray pending;  // the unfinished last line of stdout
    QByteArray lastLine; // the last whole line that was not progress: the result
    bool overflow = false;
};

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
    // Check units keep their log too: the batch window shows it for the row.
    if (options_.check && !options_.logDir.isEmpty())
        args << QStringLiteral("--log") << QDir(options_.logDir).filePath(UnitLogName(target));
    if (!options_.check) {
        if (options_.rewrite)
            args << QStringLiteral("--rewrite");
        if (options_.bootSpeed != 0)
            args << QStringLiteral("--boot-speed") << QString::number(options_.bootSpeed);
        if (!options_.imagePath.isEmpty())
            args << QStringLiteral("--image") << options_.imagePath;
        if (options_.skipCurrent)
            args << QStringLiteral("--skip-current");
        if (!options_.logDir.isEmpty())
            args << QStringLiteral("--log") << QDir(options_.logDir).filePath(UnitLogName(target));
    }
    // The unit acts on the fleet's end as on a first Ctrl+C: it must not be left
    // to run unwatched, nor be stopped half-way, when the fleet is killed.
    args << QStringLiteral("--json") << QStringLiteral("--progress") << QStringLiteral("--watch-parent");
    if (!options_.recordAs.isEmpty())
        args << QStringLiteral("--record-as") << options_.recordAs;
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
    children_[static_cast<size_t>(index)] = std::make_unique<Child>();
    Child& c = *children_[static_cast<size_t>(index)];
    QProcess& process = c.process;
    platform::PrepareUnit(process);
    process.setProgram(options_.program);
    process.setArguments(UnitArguments(unit.target));
    // Its standard input stays the fleet's pipe, which nothing writes: the unit
    // watches it for the fleet's end, however the fleet ends.
    // The lines for people: the unit's log file keeps them, the fleet has its progress.
    process.setStandardErrorFile(QProcess::nullDevice());

    connect(&process, &QProcess::readyReadStandardOutput, this, [this, index] { readOutput(index); });
    connect(&process, &QProcess::finished, this, [this, index](int code, QProcess::ExitStatus status) {
        unitEnded(index, status == QProcess::CrashExit, code, QString());
    });
    connect(&process, &QProcess::errorOccurred, this, [this, index](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            const QString why = children_[static_cast<size_t>(index)]->process.errorString();
            unitEnded(index, false, kExitFailed, QStringLiteral("the unit's process did not start: %1").arg(why));
        }
    });

    c.timeout.setSingleShot(true);
    c.timeout.setInterval(options_.unitTimeoutMs);
    connect(&c.timeout, &QTimer::timeout, this, [this, index] { stopUnit(index, UnitStop::TimedOut); });

    unit.state = UnitState::Running;
    unit.started = true;
    unit.clock.start();
    c.timeout.start();
    Q_EMIT unitStarted(index);
    process.start();
}

void FleetRunner::readOutput(int index)
{
    Child& c = *children_[static_cast<size_t>(index)];
    FleetUnit& unit = units_[index];
    c.pending += c.process.readAllStandardOutput();
    bool moved = false;
    for (qsizetype end = c.pending.indexOf('\n'); end >= 0; end = c.pending.indexOf('\n')) {
        const QByteArray line = c.pending.left(end).trimmed();
        c.pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        if (const std::optional<Progress> progress = ParseProgressLine(line)) {
            unit.progress.Update(*progress);
            moved = true;
        } else {
            c.lastLine = line;
        }
    }
    if (c.pending.size() > kMaxLineBytes) {
        c.pending.clear();
        c.overflow = true;
    }
    if (moved)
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
    platform::AskUnitToStop(c.process);
    QProcess* process = &c.process;
    QTimer::singleShot(options_.secondSignalMs, process, [process] { platform::AskUnitToStop(*process); });
    QTimer::singleShot(options_.secondSignalMs + options_.killGraceMs, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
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

UnitRecord FleetRunner::madeUpRecord(const FleetUnit& unit, int exitCode, const QString& error, double seconds) const
{
    UnitRecord r;
    r.command = options_.check ? QStringLiteral("check") : QStringLiteral("update");
    r.gateway = unit.target.Gateway();
    r.telnetPort = unit.target.telnetPort;
    r.exitCode = exitCode;
    r.error = error;
    r.seconds = seconds;
    if (options_.check)
        r.allowed = false;
    else if (unit.InBootLoader())
        r.needsRewrite = true; // its progress said so before it went silent
    return r;
}

void FleetRunner::unitEnded(int index, bool crashed, int exitCode, const QString& failure)
{
    FleetUnit& unit = units_[index];
    if (unit.state != UnitState::Running)
        return;
    Child& c = *children_[static_cast<size_t>(index)];
    c.timeout.stop();
    readOutput(index);
    c.pending += '\n'; // a last line without its end still counts
    readOutput(index);
    unit.wallMs = unit.clock.elapsed();
    const double seconds = static_cast<double>(unit.wallMs) / 1000.0;

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(c.lastLine, &parseError);
    const bool hasResult = failure.isEmpty() && !c.overflow && parseError.error == QJsonParseError::NoError && doc.isObject();
    UnitRecord result = hasResult ? UnitRecord::FromJson(doc.object()) : UnitRecord{};
    if (!failure.isEmpty()) {
        result = madeUpRecord(unit, kExitFailed, failure, seconds);
    } else if (unit.stop == UnitStop::None && crashed) {
        result = madeUpRecord(unit, kExitFailed, QStringLiteral("the unit's process crashed"), seconds);
    } else if (unit.stop == UnitStop::None && !hasResult) {
        QString why = QStringLiteral("the unit's process ended (exit %1) without a result").arg(exitCode);
        if (unit.progress.Last())
            why += QStringLiteral(": ") + unit.progress.Text();
        result = madeUpRecord(unit, kExitFailed, why, seconds);
    } else if (unit.stop == UnitStop::None || (unit.stop == UnitStop::Interrupted && hasResult && !crashed)) {
        // The process's own exit code is what counts; its object repeats it.
        // After Ctrl+C too: a unit that gave its account of how it stopped (or
        // reached its verdict first) is taken at its word.
        result.exitCode = exitCode;
        if (unit.stop == UnitStop::Interrupted && exitCode != kExitOk && result.error.isEmpty())
            result.error = kInterrupted;
    } else {
        // Timed out, or killed after Ctrl+C before it could say a word. What the
        // unit said about itself is kept (in particular needsRewrite).
        const QString why = unit.stop == UnitStop::TimedOut ? kTimedOut : kInterrupted;
        if (!hasResult) {
            result = madeUpRecord(unit, kExitFailed, why, seconds);
            // Its progress did not show it in the boot loader, but a unit cut off
            // mid-word may have got there.
            result.mayNeedRewrite = !options_.check && !unit.InBootLoader();
        }
        result.exitCode = kExitFailed;
        result.error = why;
        result.verdict.clear();
    }
    if (result.gateway.isEmpty())
        result.gateway = unit.target.Gateway();
    if (!result.telnetPort)
        result.telnetPort = unit.target.telnetPort;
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
        unit.result = madeUpRecord(unit, kExitFailed, QStringLiteral("not started (interrupted)"), 0.0);
        unit.result.seconds.reset();
        Q_EMIT unitFinished(i);
    }
    finished_ = true;
    Q_EMIT finished();
}

} // namespace vx5::fleet
