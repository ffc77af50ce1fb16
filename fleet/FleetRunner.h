// Runs the units of a fleet, each in a child process of its own (`update` or
// `check` with --json --progress --watch-parent), at most `jobs` at a time, so
// that a hung or crashed unit cannot take the others down. Owns no output: it reports through
// signals and keeps one record per unit.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "fleet/Targets.h"
#include "fleet/UnitProgress.h"
#include "fleet/UnitRecord.h"

namespace vx5::fleet {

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
    bool rewrite = false;     // updates in rewrite mode (units left waiting in their boot loader)
    // The program each unit's history record names: "fleet" for the command
    // line's fleet, "batch" for the batch window; empty: the unit's own default.
    QString recordAs;
    QString imagePath;        // absolute, or empty for the built-in image
    // Fast mode, passed to every unit as given: --fast, --fast-search (both
    // commands) and --boot-speed (updates only; 0 when not given).
    bool fast = false;
    bool fastSearch = false;
    int bootSpeed = 0;
    QString logDir;           // absolute, or empty for no unit logs
    int jobs = kDefaultJobs;
    int unitTimeoutMs = kUnitTimeoutMs;
    // Stopping a unit: asked as by Ctrl+C, asked again this much later (POSIX
    // signals of one kind do not queue), then killed after the grace.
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
    UnitRecord result;     // the unit's record, or one made up for it when it gave none
    bool started = false;
    ProgressMeter progress; // from the unit's progress lines
    QElapsedTimer clock;    // since its start
    qint64 wallMs = 0;      // once Done

    // Its last progress says the R/W waits in its boot loader: stopping the unit
    // now leaves it for rewrite mode.
    bool InBootLoader() const { return progress.Last() && progress.Last()->inBootLoader; }
};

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
    bool Check() const { return options_.check; }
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
    void readOutput(int index);
    void unitEnded(int index, bool crashed, int exitCode, const QString& failure);
    UnitRecord madeUpRecord(const FleetUnit& unit, int exitCode, const QString& error, double seconds) const;
    void checkFinished();

    FleetOptions options_;
    QList<FleetUnit> units_;
    std::vector<std::unique_ptr<Child>> children_;
    int next_ = 0;
    int interrupts_ = 0;
    bool finished_ = false;
};

} // namespace vx5::fleet
