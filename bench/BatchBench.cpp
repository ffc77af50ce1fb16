// vx5bench --batch: the real batch window in this process runs N units at once
// (each its own vx5update-cli process) against N fresh serial-timed simulators;
// then `vx5update-cli fleet --jobs N` does the same over N other fresh ones. The
// two sides take turns, their order alternating, so that a change in the shared
// machine's load falls on both. The event loop's probe runs during both: during
// the command line's side it shows what the machine alone does to a timer in an
// idle process, the control for what the window adds.
#include "bench/BatchBench.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include "engine/Settings.h"
#include "history/History.h"
#include "ui/BatchWindow.h"

namespace vx5bench {
namespace {

using vx5::test::SimProcess;

// The probe's period in ms: each tick falls due this long after the previous tick was served, so
// an idle loop gives about 100 ticks a second.
constexpr int kProbeMs = 10;
// Each side waits at most 600 000 ms (600 s) in WaitFor. After that the side counts as not ended,
// and its window run or fleet process is stopped.
constexpr int kSideBoundMs = 10 * 60 * 1000; // a serial-timed unit takes about 40 s
// The window is shown and painted before the run starts, as an operator sees
// the list before pressing [開始]; its first paint (fonts, glyphs) is not the run's.
constexpr int kSettleMs = 1000;
// The ratio of the window's median wall time to the fleet's must be at most this. For example, 44
// s against 40 s gives exactly 1.10, which is still met.
constexpr double kGoalRatio = 1.10;
// The window side's pooled 99th-percentile tick lateness must not exceed this. SlowTicks also
// counts the ticks strictly above it.
constexpr double kGoalLatenessMs = 50.0;
// Limit for the largest VmHWM among the window runs that ended with every unit OK.
constexpr double kGoalPeakMb = 80.0;
// The text between these markers in the markdown file is replaced on each benchmark, so earlier
// results are overwritten rather than piled up.
const QString kMarkBegin = QStringLiteral("<!-- batchbench:begin -->");
const QString kMarkEnd = QStringLiteral("<!-- batchbench:end -->");
// A row in any other state counts as failed, and its text goes into the problem.
const QString kRowOk = QStringLiteral("OK");

// How late the event loop serves a timer: a single-shot precise timer armed again
// at each tick, and each tick's delay past its due time kept. A stall is one late
// tick, at its whole length, whatever its length; the next tick is due a period
// after it.
class LoopProbe {
public:
    LoopProbe()
    {
        // The precise type keeps the 10 ms interval from being coarsened. Single-shot means the
        // next tick is armed only after the current one is served, so a stall gives one late tick
        // instead of a burst.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(true);
        // The timer is the lambda's context object, so the connection goes away when the probe and
        // its timer are destroyed.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            const double now = NowMs();
            // Lateness is clamped at 0 for an early tick. For example, due at 100 ms and served at
            // 180 ms gives 80 ms, and the next tick is then due at 190 ms.
            lateness_.push_back(std::max(0.0, now - due_));
            // Kept in step with lateness_, so one index addresses the same tick in both vectors.
            at_.push_back(now - started_);
            Arm();
        });
    }
    void Start()
    {
        // One probe serves every run in turn. Start() drops the previous run's ticks, so callers
        // copy Lateness() after Stop().
        lateness_.clear();
        at_.clear();
        started_ = NowMs();
        Arm();
    }
    void Stop() { timer_.stop(); }
    const std::vector<double>& Lateness() const { return lateness_; }
    // Seconds from the start to the latest tick.
    double WorstAtS() const
    {
        if (lateness_.empty())
            return 0;
        // Picks the index of the largest lateness, the first on ties. The returned value is the
        // time since Start() at which that worst tick was served, in seconds.
        const auto worst = std::max_element(lateness_.begin(), lateness_.end()) - lateness_.begin();
        return at_[size_t(worst)] / 1e3;
    }

private:
    void Arm()
    {
        // The due time is taken when the timer is armed, at the end of each handler, so time spent
        // in the handler is never counted as lateness.
        due_ = NowMs() + kProbeMs;
        timer_.start(kProbeMs);
    }

    QTimer timer_;
    double started_ = 0;
    double due_ = 0;
    std::vector<double> lateness_;
    std::vector<double> at_;
};

// CPU seconds of this process, and of its children that have been reaped.
struct CpuNow {
    double own = 0;
    double children = 0;
};

double Seconds(const timeval& t)
{
    // For example, 2 s and 500 000 µs give 2.5.
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

CpuNow ReadCpu()
{
    rusage self{}, kids{};
    getrusage(RUSAGE_SELF, &self);
    // RUSAGE_CHILDREN includes only children that have ended and been waited for, so CPU of
    // processes still running at the reading is missing.
    getrusage(RUSAGE_CHILDREN, &kids);
    return {Seconds(self.ru_utime) + Seconds(self.ru_stime), Seconds(kids.ru_utime) + Seconds(kids.ru_stime)};
}

// Busy and total jiffies of all CPUs since boot.
struct MachineCpu {
    double busy = 0;
    double total = 0;
};

MachineCpu ReadMachineCpu()
{
    QFile f(QStringLiteral("/proc/stat"));
    MachineCpu m;
    // On a failed open both figures stay 0. The callers then report 0 cores, since the total did
    // not grow.
    if (!f.open(QIODevice::ReadOnly))
        return m;
    // Only the first line is read: the aggregate over all CPUs. Its first field is a label, hence
    // the loop from 1.
    const QList<QByteArray> v = f.readLine().simplified().split(' ');
    for (int i = 1; i < v.size(); ++i) {
        const double x = v[i].toDouble();
        m.total += x;
        // The busy difference between two readings, divided by the total difference, is the share
        // of the machine that was busy.
        if (i != 4 && i != 5) // idle, iowait
            m.busy += x;
    }
    return m;
}

QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> v = f.readAll().simplified().split(' ');
    // The first three fields: load over 1, 5 and 15 minutes.
    return QString::fromLatin1(v.mid(0, 3).join(' '));
}

// Nearest rank: the smallest value that at least q of them do not exceed.
double Percentile(std::vector<double> v, double q)
{
    // An empty set gives 0, which is printed like a measured value.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank is ceil(q·n), at least 1. With 200 ticks and q = 0.99 it is 198, so v[197].
    // With 4 values and q = 0.5 it is 2, the lower middle value, whereas Median averages the two
    // middle values.
    const size_t rank = size_t(std::max(1.0, std::ceil(q * double(v.size()))));
    // The min keeps the index in range when q is above 1.
    return v[std::min(rank, v.size()) - 1];
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // For example, {1, 3, 5, 9} gives (3 + 5) / 2 = 4.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ok holds only when no problem was recorded and the count of OK units equals the units asked for.
struct SideRun {
    bool window = false;
    // Zero-based; printed one-based.
    int turn = 0;
    bool ok = false;
    int unitsOk = 0;
    QString problem;
    // From just before the run was started until the side's wait ended.
    double wallMs = 0;
    double startCallMs = 0; // window side: Start() itself, which starts the unit processes
    std::vector<double> lateness; // ms, one per probe tick
    double worstAtS = 0;
    double rssBeforeMb = 0; // window side: this process just before the window was made
    double peakMb = 0;      // window side: VmHWM from then until the run's end
    double ownCpuS = 0;     // this process: the window, its runner, the probe
    double childCpuS = 0;   // reaped children: the units, or the fleet with its units
    // Busy share times the logical CPU count. For example, 300 busy of 1200 jiffies on 8 CPUs
    // gives 2.0.
    double machineCores = 0;
    QString loadStart, loadEnd;
};

QString SideName(bool window)
{
    return window ? QStringLiteral("batch window") : QStringLiteral("`vx5update-cli fleet`");
}

// Starts n serial-timed simulators on loopback, any free ports.
bool StartSims(const Options& opt, int n, std::vector<std::unique_ptr<SimProcess>>& sims, QString* why)
{
    // The data port stays 0, so each simulator gets a free port of its own.
    RunMode timed;
    timed.timed = true;
    for (int i = 0; i < n; ++i) {
        sims.push_back(std::make_unique<SimProcess>(opt.simPath));
        // Stops at the first simulator that does not listen, with its reason in *why; the
        // simulators started before it remain in sims.
        if (!StartSim(*sims.back(), opt, timed, QString(), why))
            return false;
    }
    return true;
}

bool WriteTargets(const QString& path, const std::vector<std::unique_ptr<SimProcess>>& sims)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const auto& sim : sims)
        f.write(QStringLiteral("127.0.0.1:%1 %2\n").arg(sim->DataPort()).arg(sim->TelnetPort()).toUtf8());
    // True only when the file opened and no write error was recorded.
    return f.error() == QFileDevice::NoError;
}

// The units' history, logs and reports go to a folder of this turn's own, never
// the user's: the units are children of this process and read its environment.
void UseStateFolder(const QString& root)
{
    // The variables are set in this process's environment, which unit and fleet processes started
    // afterwards inherit. Each call replaces the previous turn's folder.
    qputenv("XDG_STATE_HOME", QDir(root).filePath(QStringLiteral("state")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(root).filePath(QStringLiteral("config")).toUtf8());
}

// Runs loop until done() holds or the side's bound passes.
bool WaitFor(QEventLoop& loop, const std::function<bool()>& done)
{
    QTimer bound;
    bound.setSingleShot(true);
    // The bound also quits the loop, and once it has fired isActive() is false, which ends the
    // while below.
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(kSideBoundMs);
    // exec() returns on every quit, so done() is checked again; a quit that does not mean
    // completion just enters the loop again.
    while (!done() && bound.isActive())
        loop.exec();
    // Both callers ignore this result and check the run's state themselves.
    return done();
}

// Both sides start the same way: fresh simulators, their targets file, and a
// state folder of the run's own. False, with the reason in problem, when not.
bool PrepareSide(const Options& opt, const BatchOptions& b, const QString& root,
                 std::vector<std::unique_ptr<SimProcess>>& sims, const QString& targets, QString* problem)
{
    // The order matters: the targets file needs the ports the simulators got, and the environment
    // changes only after both steps succeed.
    if (!StartSims(opt, b.units, sims, problem) || !WriteTargets(targets, sims)) {
        // A failed simulator start brings its own reason, so an empty problem here means the
        // targets file could not be written.
        if (problem->isEmpty())
            *problem = QStringLiteral("cannot write ") + targets;
        return false;
    }
    UseStateFolder(root);
    return true;
}

SideRun RunWindow(const Options& opt, const BatchOptions& b, const QString& root, LoopProbe& probe)
{
    SideRun r;
    r.window = true;
    std::vector<std::unique_ptr<SimProcess>> sims;
    const QString targets = QDir(root).filePath(QStringLiteral("targets.txt"));
    if (!PrepareSide(opt, b, root, sims, targets, &r.problem))
        return r;
    // The reset comes before the baseline, so the VmHWM read at the end covers making the window
    // and the run, not the process's earlier peak.
    ResetPeakRss();
    r.rssBeforeMb = double(ProcKb(QStringLiteral("/proc/self/status"), "VmRSS:")) / 1024;
    {
        // The window is scoped to this block, so it is destroyed before the simulators are stopped
        // below.
        vx5::TBatchWindow w(vx5::History(vx5::History::FolderIn(vx5::Settings::StateFolder())), b.cliPath);
        QString why;
        // As an operator would fill it: the site's targets file.
        if (!w.ImportTargets(targets, &why)) {
            r.problem = QStringLiteral("the window refused the targets: ") + why;
            return r;
        }
        // As many jobs as units, so all units run at once, as --jobs does on the fleet side.
        w.JobsBox->setValue(b.units);
        w.show();
        QEventLoop loop;
        // This settle loop ends only by its timer, because runFinished is connected after it.
        QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::connect(&w, &vx5::TBatchWindow::runFinished, &loop, &QEventLoop::quit);

        // Baselines are taken just before Start() and final readings right after the wait, so both
        // sides measure the same span around their run.
        r.loadStart = LoadAverage();
        const MachineCpu m0 = ReadMachineCpu();
        const CpuNow c0 = ReadCpu();
        probe.Start();
        const double t0 = NowMs();
        if (!w.Start()) {
            probe.Stop();
            r.problem = QStringLiteral("the window did not start the run");
            return r;
        }
        // Time inside the Start() call alone, during which this thread serves no timer.
        r.startCallMs = NowMs() - t0;
        WaitFor(loop, [&w] { return !w.Running(); });
        r.wallMs = NowMs() - t0;
        probe.Stop();
        const CpuNow c1 = ReadCpu();
        const MachineCpu m1 = ReadMachineCpu();
        r.loadEnd = LoadAverage();
        // The peak since the reset above, converted from kB to MB.
        r.peakMb = double(ReadVmHwmKb()) / 1024;

        r.lateness = probe.Lateness();
        r.worstAtS = probe.WorstAtS();
        r.ownCpuS = c1.own - c0.own;
        r.childCpuS = c1.children - c0.children;
        r.machineCores = m1.total > m0.total ? (m1.busy - m0.busy) / (m1.total - m0.total) * QThread::idealThreadCount() : 0;
        // Still running means the bound expired. The run is stopped, and the rows are read
        // afterwards.
        if (w.Running()) {
            r.problem = QStringLiteral("the run did not end within %1 s").arg(kSideBoundMs / 1000);
            w.Stop();
        }
        QStringList states;
        // Each row not in the OK state is listed as "gateway: state".
        for (int row = 0; row < w.RowCount(); ++row) {
            if (w.RowState(row) == kRowOk)
                ++r.unitsOk;
            else
                states << QStringLiteral("%1: %2").arg(w.RowText(row, vx5::TBatchWindow::ColGateway), w.RowState(row));
        }
        // ok is decided before row states become the problem, so a timed-out side keeps its
        // timeout message.
        r.ok = r.problem.isEmpty() && r.unitsOk == b.units;
        if (r.problem.isEmpty() && !states.isEmpty())
            r.problem = states.join(QStringLiteral("; "));
    }
    for (auto& sim : sims)
        sim->Stop();
    return r;
}

SideRun RunFleet(const Options& opt, const BatchOptions& b, const QString& root, LoopProbe& probe)
{
    SideRun r;
    std::vector<std::unique_ptr<SimProcess>> sims;
    const QString targets = QDir(root).filePath(QStringLiteral("targets.txt"));
    if (!PrepareSide(opt, b, root, sims, targets, &r.problem))
        return r;
    // The fleet's JSON report is this side's only source for its count of OK units.
    const QString report = QDir(root).filePath(QStringLiteral("report.json"));
    QProcess fleet;
    fleet.setProgram(b.cliPath);
    // What the window's run also writes: every unit's log and the report.
    fleet.setArguments({QStringLiteral("fleet"), QStringLiteral("--targets"), targets, QStringLiteral("--jobs"),
                        QString::number(b.units), QStringLiteral("--report"), report, QStringLiteral("--log-dir"),
                        QDir(root).filePath(QStringLiteral("logs"))});
    // Output goes to files in the turn's folder, so this process has no pipe to drain while the
    // probe runs.
    fleet.setStandardOutputFile(QDir(root).filePath(QStringLiteral("fleet.out")));
    fleet.setStandardErrorFile(QDir(root).filePath(QStringLiteral("fleet.err")));
    QEventLoop loop;
    // errorOccurred also ends the wait when the program cannot be started at all.
    QObject::connect(&fleet, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&fleet, &QProcess::errorOccurred, &loop, &QEventLoop::quit);

    r.loadStart = LoadAverage();
    const MachineCpu m0 = ReadMachineCpu();
    const CpuNow c0 = ReadCpu();
    probe.Start();
    const double t0 = NowMs();
    fleet.start();
    WaitFor(loop, [&fleet] { return fleet.state() == QProcess::NotRunning; });
    r.wallMs = NowMs() - t0;
    probe.Stop();
    const CpuNow c1 = ReadCpu();
    const MachineCpu m1 = ReadMachineCpu();
    r.loadEnd = LoadAverage();
    r.lateness = probe.Lateness();
    r.worstAtS = probe.WorstAtS();
    r.ownCpuS = c1.own - c0.own;
    r.childCpuS = c1.children - c0.children;
    r.machineCores = m1.total > m0.total ? (m1.busy - m0.busy) / (m1.total - m0.total) * QThread::idealThreadCount() : 0;
    // Still running after the wait means the bound expired. The fleet is killed and waited for
    // before its report is read.
    if (fleet.state() != QProcess::NotRunning) {
        r.problem = QStringLiteral("the fleet did not end within %1 s").arg(kSideBoundMs / 1000);
        fleet.kill();
        fleet.waitForFinished();
    } else if (fleet.exitStatus() != QProcess::NormalExit || fleet.exitCode() != 0) {
        r.problem = QStringLiteral("the fleet ended with exit code %1").arg(fleet.exitCode());
    }
    QFile in(report);
    if (in.open(QIODevice::ReadOnly)) {
        // A missing summary or ok field reads as 0 units OK.
        const QJsonObject summary = QJsonDocument::fromJson(in.readAll()).object().value(QStringLiteral("summary")).toObject();
        r.unitsOk = summary.value(QStringLiteral("ok")).toInt();
    } else if (r.problem.isEmpty()) {
        r.problem = QStringLiteral("no report");
    }
    r.ok = r.problem.isEmpty() && r.unitsOk == b.units;
    // For example, "14 of 16 units OK".
    if (r.problem.isEmpty() && !r.ok)
        r.problem = QStringLiteral("%1 of %2 units OK").arg(r.unitsOk).arg(b.units);
    for (auto& sim : sims)
        sim->Stop();
    return r;
}

QString LatenessText(const std::vector<double>& v)
{
    if (v.empty())
        return QStringLiteral("—");
    // Median and 99th percentile by nearest rank, then the single worst tick.
    return QStringLiteral("%1 / %2 / %3").arg(Num(Percentile(v, 0.5), 2), Num(Percentile(v, 0.99), 2),
                                              Num(*std::max_element(v.begin(), v.end()), 1));
}

int SlowTicks(const std::vector<double>& v)
{
    // Strictly above the goal, so a tick at exactly 50 ms is not counted.
    return int(std::count_if(v.begin(), v.end(), [](double x) { return x > kGoalLatenessMs; }));
}

QString RunLine(const SideRun& r)
{
    QString line = QStringLiteral("turn %1 %2: %3  wall %4 s  OK %5  loop lateness p50/p99/max %6 ms (%7 ticks, %8 over %9 ms, "
                                  "worst at %10 s)  CPU own %11 s, children %12 s  machine %13 cores  load %14 -> %15")
                       .arg(r.turn + 1)
                       .arg(r.window ? QStringLiteral("window") : QStringLiteral("fleet "))
                       .arg(r.ok ? QStringLiteral("ok") : QStringLiteral("FAILED"))
                       .arg(Num(r.wallMs / 1e3, 2))
                       .arg(r.unitsOk)
                       .arg(LatenessText(r.lateness))
                       .arg(r.lateness.size())
                       .arg(SlowTicks(r.lateness))
                       .arg(kGoalLatenessMs)
                       .arg(Num(r.worstAtS, 1))
                       .arg(Num(r.ownCpuS, 2), Num(r.childCpuS, 2), Num(r.machineCores, 2), r.loadStart, r.loadEnd);
    // Only the window side measures memory and the Start() call.
    if (r.window)
        line += QStringLiteral("  VmRSS before the window %1 MB, VmHWM at the end %2 MB  Start() %3 ms")
                    .arg(Num(r.rssBeforeMb, 1), Num(r.peakMb, 1), Num(r.startCallMs, 1));
    if (!r.problem.isEmpty())
        line += QStringLiteral("  (") + r.problem + QLatin1Char(')');
    return line;
}

QString Report(const BatchOptions& b, const QVector<SideRun>& runs, const QString& loadStart, const QString& loadEnd)
{
    QStringList out;
    out << QStringLiteral("Machine: ") + MachineText();
    out << QString();
    out << QStringLiteral("%1 units on each side, %2 turn(s), the sides' order alternating; a fresh `vx5sim --serial-timing` "
                          "per unit for every run. Load average (1, 5, 15 min) at the benchmark's start: %3; at its end: %4.")
               .arg(b.units)
               .arg(b.turns)
               .arg(loadStart, loadEnd);
    out << QString();
    out << QStringLiteral("| Turn | Side | all OK | wall (s) | event loop lateness p50 / p99 / max (ms) | ticks over %1 ms / all "
                          "| peak RSS (MB) (before the window) | CPU: this process / its reaped children (s) "
                          "| machine busy, cores | load, 1 min: start → end |")
               .arg(kGoalLatenessMs);
    out << QStringLiteral("|---:|---|:-:|---:|---:|---:|---:|---:|---:|---|");
    for (const SideRun& r : runs) {
        out << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 / %7 | %8 | %9 / %10 | %11 | %12 → %13 |")
                   .arg(r.turn + 1)
                   .arg(SideName(r.window))
                   .arg(r.ok ? QStringLiteral("yes") : QStringLiteral("NO (%1/%2)").arg(r.unitsOk).arg(b.units))
                   .arg(Num(r.wallMs / 1e3, 2))
                   .arg(LatenessText(r.lateness))
                   .arg(SlowTicks(r.lateness))
                   .arg(r.lateness.size())
                   .arg(r.window ? QStringLiteral("%1 (%2)").arg(Num(r.peakMb, 1), Num(r.rssBeforeMb, 1)) : QStringLiteral("—"))
                   .arg(Num(r.ownCpuS, 2), Num(r.childCpuS, 2), Num(r.machineCores, 2),
                        r.loadStart.section(QLatin1Char(' '), 0, 0), r.loadEnd.section(QLatin1Char(' '), 0, 0));
    }
    // Only runs with every unit OK count. Their ticks are pooled per side before any percentile is
    // taken.
    std::vector<double> windowWalls, fleetWalls, windowTicks, controlTicks, ratios;
    double peak = 0;
    for (const SideRun& r : runs) {
        if (!r.ok)
            continue;
        (r.window ? windowWalls : fleetWalls).push_back(r.wallMs);
        // Fleet-side ticks are the control: the same probe in a process that holds no window.
        std::vector<double>& ticks = r.window ? windowTicks : controlTicks;
        ticks.insert(ticks.end(), r.lateness.begin(), r.lateness.end());
        if (r.window)
            peak = std::max(peak, r.peakMb);
    }
    // Per-turn ratios pair the two sides of the same turn when both are OK. They are printed only;
    // the verdict uses the ratio of medians.
    for (const SideRun& w : runs) {
        for (const SideRun& f : runs) {
            if (w.window && !f.window && w.turn == f.turn && w.ok && f.ok)
                ratios.push_back(w.wallMs / f.wallMs);
        }
    }
    const auto verdict = [](bool met) { return met ? QStringLiteral("met") : QStringLiteral("**not met**"); };
    out << QString();
    // Without an OK run on both sides no ratio exists, so the goals table is left out.
    if (windowWalls.empty() || fleetWalls.empty()) {
        out << QStringLiteral("No goal can be judged: a side had no run that ended with every unit OK.");
        return out.join(QLatin1Char('\n'));
    }
    // For example, medians of 44 s and 40 s give 1.10, which is met because the check is ≤.
    const double ratio = Median(windowWalls) / Median(fleetWalls);
    // The 99th percentile of the pooled window ticks, not an average of per-run percentiles.
    const double p99 = Percentile(windowTicks, 0.99);
    out << QStringLiteral("| Goal, %1 units | measured | |").arg(b.units);
    out << QStringLiteral("|---|---:|---|");
    QStringList turnRatios;
    for (double x : ratios)
        turnRatios << Num(x, 3);
    out << QStringLiteral("| wall time ≤ %1 × the command line's fleet of the same units | %2 × (medians %3 s / %4 s; per turn %5) | %6 |")
               .arg(Num(kGoalRatio, 2), Num(ratio, 3), Num(Median(windowWalls) / 1e3, 2), Num(Median(fleetWalls) / 1e3, 2),
                    turnRatios.join(QStringLiteral(", ")), verdict(ratio <= kGoalRatio));
    out << QStringLiteral("| the event loop answers within %1 ms at the 99th percentile | p99 %2 ms over %3 ticks (control: %4 ms) | %5 |")
               .arg(kGoalLatenessMs)
               .arg(Num(p99, 2))
               .arg(windowTicks.size())
               .arg(Num(Percentile(controlTicks, 0.99), 2), verdict(p99 <= kGoalLatenessMs));
    out << QStringLiteral("| the window process's peak resident memory ≤ %1 MB | %2 MB (largest VmHWM of the window's runs) | %3 |")
               .arg(kGoalPeakMb)
               .arg(Num(peak, 1), verdict(peak <= kGoalPeakMb));
    return out.join(QLatin1Char('\n'));
}

} // namespace

int BatchBench(const Options& opt, const BatchOptions& b, QTextStream& out)
{
    // Exit code 2 when the command line is missing or not executable; 1 for every other failure.
    if (b.cliPath.isEmpty() || !QFileInfo(b.cliPath).isExecutable()) {
        out << "vx5bench: vx5update-cli not found (" << b.cliPath << "); give --cli\n";
        return 2;
    }
    // Every turn's folder lives under this temporary folder and is removed with it on return.
    QTemporaryDir root;
    if (!root.isValid()) {
        out << "vx5bench: no temporary folder: " << root.errorString() << '\n';
        return 1;
    }
    const QString loadStart = LoadAverage();
    out << "Machine: " << MachineText() << '\n';
    out << QStringLiteral("Batch: %1 units a side, %2 turn(s); load average at start %3\n").arg(b.units).arg(b.turns).arg(loadStart);
    // Flushed so the header appears before the first run, which takes minutes.
    out.flush();

    LoopProbe probe;
    QVector<SideRun> runs;
    bool failed = false;
    for (int turn = 0; turn < b.turns; ++turn) {
        for (int k = 0; k < 2; ++k) {
            // Turn 0 runs the window first, turn 1 the fleet first, and so on. With 3 turns:
            // window, fleet; fleet, window; window, fleet.
            const bool window = (turn % 2 == 0) == (k == 0);
            // For example "turn2-fleet": each side of each turn has its own targets, logs and
            // state.
            const QString folder = root.filePath(QStringLiteral("turn%1-%2").arg(turn + 1).arg(window ? "window" : "fleet"));
            QDir().mkpath(folder);
            SideRun r = window ? RunWindow(opt, b, folder, probe) : RunFleet(opt, b, folder, probe);
            r.turn = turn;
            // One failed run makes the exit code 1, but the remaining turns still run.
            failed = failed || !r.ok;
            out << RunLine(r) << '\n';
            out.flush();
            runs << r;
        }
    }
    const QString report = Report(b, runs, loadStart, LoadAverage());
    out << '\n' << report << '\n';
    out.flush();
    if (!b.markdown.isEmpty()) {
        QStringList lines{report, QString(), QStringLiteral("Each run as printed:"), QString(), QStringLiteral("```")};
        for (const SideRun& r : runs)
            lines << RunLine(r);
        lines << QStringLiteral("```");
        // A failed markdown write also makes the exit code 1.
        if (!WriteMarkedSection(b.markdown, kMarkBegin, kMarkEnd, lines.join(QLatin1Char('\n')))) {
            out << "vx5bench: cannot write " << b.markdown << '\n';
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

} // namespace vx5bench
