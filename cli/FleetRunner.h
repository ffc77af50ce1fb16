// Runs the units of a fleet, each in a child process of its own (`update` or
// `check` with --json), at most `jobs` at a time, so that a hung or crashed unit
// cannot take the others down. Owns no output: it reports through signals and
// keeps one record per unit.
#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "cli/FleetTargets.h"

class QProcess;
class QTimer;

namespace vx5::cli {

// The longest a unit may run before it is stopped and reported as timed out.
// Every wait of the engine at its limit, with the pages at the line's pace,
// adds up to about 6 minutes (README, "Fleet"); only a R/W whose pages each
// crawl towards their 20 s limit could take longer, and that unit is better
// stopped and looked at.
constexpr int kUnitTimeoutMs = 15 * 60 * 1000;
constexpr int kDefaultJobs = 8;

struct FleetOptions {
    QString program;          // the unit's program: vx5update-cli itself
    QStringList programArgs;  // before the subcommand (tests put a fake unit's switch here)
    bool check = false;       // `check` instead of `update`
    bool skipCurrent = false;
    QString imagePath;        // absolute, or empty for the built-in image
    // Fast mode, passed to every unit as given: --fast, --fast-search (both
    // commands) and --boot-speed (updates only; 0 when not given).
    bool fast = false;
    bool fastSearch = false;
    int bootSpeed = 0;
    QString logDir;           // absolute, or empty for no unit logs
    int jobs = kDefaultJobs;
    int unitTimeoutMs = kUnitTimeoutMs;
    // Stopping a unit: SIGINT, the second SIGINT this much later (signals of one
    // kind do not queue), then SIGKILL after the grace if it has not ended.
    int secondSignalMs = 250;
    int killGraceMs = 5000;
};

enum class UnitState { Waiting, Running, Done };

// What ended a unit, apart from itself.
enum class UnitStop { None, TimedOut, Interrupted };

struct FleetUnit {
    FleetTarget target;
    UnitState state = UnitState::Waiting;
    UnitStop stop = UnitStop::None;
    QJsonObject result;          // the unit's JSON object, or one made up for it when it gave none
    int exitCode = -1;           // once Done
    bool started = false;
    bool pastProgramMode = false; // seen on its progress: stopping it now may leave the R/W in its boot loader
    QString progress;            // its last progress line
    QElapsedTimer clock;         // since its start
    qint64 wallMs = 0;           // once Done
};

// The unit's file name in --log-dir: HOST_PORT.log, nothing but [0-9A-Za-z._-].
QString UnitLogName(const FleetTarget& target);

// The made-up result of a unit that printed no valid object: every key of the
// unit's own object, empty, with the exit code and error.
QJsonObject EmptyUnitResult(const FleetTarget& target, bool check, int exitCode, const QString& error, double seconds);

// True when a progress line shows the unit past program mode: from there on the
// R/W waits in its boot loader until the update ends.
bool ShowsProgramMode(const QString& line);

class FleetRunner : public QObject {
    Q_OBJECT
public:
    FleetRunner(FleetOptions options, const QList<FleetTarget>& targets, QObject* parent = nullptr);
    ~FleetRunner() override;

    // The arguments of one unit's process.
    QStringList UnitArguments(const FleetTarget& target) const;

    void Start();
    // Ctrl+C. The first starts no new unit and lets the running ones end on their
    // own (one past program mode must reach its verdict); the second stops the
    // running ones at once; any further one kills them.
    void Interrupt();
    int Interrupts() const { return interrupts_; }
    bool Finished() const { return finished_; }
    const QList<FleetUnit>& Units() const { return units_; }
    int Running() const;

Q_SIGNALS:
    void unitStarted(int index);
    void unitProgress(int index);
    void unitFinished(int index);
    void finished();

private:
    struct Child;
    void startMore();
    void startUnit(int index);
    void stopUnit(int index, UnitStop why);
    void readProgress(int index);
    void unitEnded(int index, bool crashed, int exitCode, const QString& failure);
    void checkFinished();

    FleetOptions options_;
    QList<FleetUnit> units_;
    std::vector<std::unique_ptr<Child>> children_;
    int next_ = 0;
    int interrupts_ = 0;
    bool finished_ = false;
};

} // namespace vx5::cli
