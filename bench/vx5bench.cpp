// vx5bench: whole updates of the real window and engine against vx5sim in its own
// process; wall time per phase, the write against the line's limit, CPU and RSS.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/BatchBench.h"
#include "bench/BenchSupport.h"
#include "bench/HostilePeers.h"
#include "link/Clock.h"
#include "engine/Secrets.h"
#include "ui/AppIcon.h"
#include "ui/ConfirmDlg.h"
#include "ui/Fonts.h"
#include "ui/Resources.h"
#include "ui/VX5UpdateForm.h"
#include "update/FirmwareImage.h"
#include "update/FlashLayout.h"
#include "engine/Vx5Engine.h"

#ifndef VX5BENCH_SIM_PATH
// An empty default when the build names no simulator; main then stops with exit code 2 unless
// --sim gives an executable path.
#define VX5BENCH_SIM_PATH ""
#endif
#ifndef VX5BENCH_CLI_PATH
// An empty default for --cli; main passes it to the batch bench as it is, without checking it
// here.
#define VX5BENCH_CLI_PATH ""
#endif

namespace {

using namespace vx5bench;

// What the benchmark sets up besides the speeds of BenchSupport.h: the boot
// loader's working speed, and what one page command and its final status poll are.
constexpr int kBootBps = 57600;
// Becomes both the engine's boot speed and RunResult::bootBps in fast mode, so the strict limit of
// a fast run is computed at this speed and not at kBootBps.
constexpr int kFastBootBps = 115200; // fast mode: 0xB4, gateway code 4
// The page count of the flash layout. It divides every per-page figure, sets the plots' y range
// and multiplies the program time in both write limits.
constexpr int kPages = vx5::flash::kProgrammedPages;
// One page command as it crosses the line. The strict limit charges each page these bytes plus
// kStatusExchangeBytes, and the instant table takes whatever bytes to the R/W exceed kPages times
// this value as status polls.
constexpr int kPageCommandBytes = 3 + int(vx5::flash::kPageSize); // 0x41, page number, the page
// Only the strict limit counts this, as a single status exchange per page; real runs may poll
// more, and the instant table reports how many.
constexpr int kStatusExchangeBytes = 3; // 0x70 out, two status bytes back
// One serial byte costs ten bit times on the line, start bit, eight data bits and stop bit, so
// 1000 bytes at 9600 bps take 1000 × 10 × 1000 / 9600 ≈ 1041.7 ms.
constexpr int kBitsPerByte = 10;
// Charged per page only in serial-timed runs; RunOnce sets the program time to 0 for instant runs.
constexpr int kSimDefaultProgramMs = 6; // vx5sim's default page-program time
// Bounds the connect and the banner wait of the alignment connection separately, so that
// connection can take up to twice this before it fails.
constexpr int kPingTimeoutMs = 5000;
// The sampler's period, and so the resolution of CpuAt. A stretch shorter than this is
// interpolated between two samples and never measured directly.
constexpr int kCpuSampleMs = 10;
// The watchdog bound for one run of RunOnce, the soak and the fault matrix. When it expires the
// simulator is killed, and the tool's own time-outs then end the update.
constexpr int kRunTimeoutMs = 180000; // a serial-timed run takes under 40 s
// The goal constants only appear as text in the tables' goal column. No run fails and the exit
// code stays the same when a goal is missed.
constexpr double kGoalRatio = 1.05;
constexpr double kGoalStrictRatio = 1.01;     // default mode, against its strict limit
constexpr double kGoalFastStrictRatio = 1.02; // fast mode, against its own strict limit
constexpr double kGoalFastWholeS = 20.0;      // fast mode, with a remembered speed
constexpr double kGoalCpuShare = 0.02;
// The growth baseline is results[kSoakBaseRun - 1], the fifth run counted from one. Growth is
// printed only when more runs than this ended OK.
constexpr int kSoakBaseRun = 5;         // growth is counted from this run on: the first ones fill caches
// Compared with the VmRSS difference between the baseline run and the last OK run; the comparison
// only picks "met" or "NOT met" in the printed line.
constexpr double kGoalSoakGrowthMb = 2.0;
// These two markers enclose the section that --markdown replaces in the given file; WriteMarkdown
// passes them to WriteMarkedSection.
const QString kMarkBegin = QStringLiteral("<!-- vx5bench:begin -->");
const QString kMarkEnd = QStringLiteral("<!-- vx5bench:end -->");

// CPU time of every thread in the process, in ms. The return value of clock_gettime is not
// checked, so a failure reads as 0 because ts starts zeroed.
double CpuMsOfProcess()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // 2 s and 500 000 000 ns give 2000 + 500 = 2500 ms.
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Process CPU time against wall time, sampled on its own thread so that the CPU
// of any stretch of a run can be read afterwards. Costs one wake-up per sample.
class CpuSampler {
public:
    // Runs until Stop: each pass records one (wall, CPU) pair and then sleeps kCpuSampleMs, so
    // samples_ grows by about 100 entries per second of wall time.
    void Start()
    {
        // The flag is set before the thread is created, so the first test of the loop already sees
        // true.
        running_ = true;
        thread_ = std::thread([this] {
            while (running_) {
                const double wall = NowMs();
                const double cpu = CpuMsOfProcess();
                {
                    // CpuAt may read samples_ from the main thread while this thread appends to
                    // it, so both take the same mutex.
                    std::lock_guard<std::mutex> lock(mutex_);
                    samples_.push_back({wall, cpu});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(kCpuSampleMs));
            }
        });
    }
    // Clears the flag and joins. The thread notices only after its current sleep, so Stop can wait
    // up to one sample period.
    void Stop()
    {
        running_ = false;
        // With this check a second Stop does nothing, and the destructor calls Stop again after
        // main already has.
        if (thread_.joinable())
            thread_.join();
    }
    // Process CPU milliseconds at wall time t, interpolated between samples.
    double CpuAt(double t) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (samples_.empty())
            return 0;
        // Finds the first sample taken at or after t.
        auto it = std::lower_bound(samples_.begin(), samples_.end(), t,
                                   [](const Sample& s, double v) { return s.wall < v; });
        // Before the first sample there is nothing to interpolate from, so that sample's CPU is
        // returned.
        if (it == samples_.begin())
            return it->cpu;
        // After the last sample the last known CPU is returned, so later moments add no CPU.
        if (it == samples_.end())
            return samples_.back().cpu;
        const Sample& b = *it;
        const Sample& a = *(it - 1);
        // Samples (100 ms, 40 ms CPU) and (110 ms, 45 ms CPU) with t = 104 give f = 0.4 and 42 ms.
        // Two samples with the same wall time give f = 0, so there is no division by zero.
        const double f = b.wall > a.wall ? (t - a.wall) / (b.wall - a.wall) : 0;
        return a.cpu + f * (b.cpu - a.cpu);
    }
    // g_sampler is a global, so this joins a thread that is still running when the program ends.
    ~CpuSampler() { Stop(); }

private:
    struct Sample {
        double wall;
        double cpu;
    };
    std::atomic<bool> running_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Sample> samples_;
};

// Started in main only for the normal benchmark; RunOnce reads it for the CPU of the write phase.
CpuSampler g_sampler;

// One line of the simulator's JSON-lines transcript, with the fields RunOnce uses.
struct SimEvent {
    double t = 0; // ms, simulator clock
    // The kinds read here are "pc" and "rw" (bytes that crossed), "page" (a page programmed) and
    // "telnet-open".
    QString ev;
    // Filled only for "pc" and "rw" events, from the hex text of the "bytes" field.
    QByteArray bytes;
    // The line speed in bps for that event. Zero or a missing field means the event adds no line
    // time to the limit.
    int gw = 0;
};
struct RunResult {
    QString mode;
    bool timed = false;
    // The boot-loader speed behind the strict limit: kBootBps, or kFastBootBps in fast mode.
    int bootBps = kBootBps;
    // Set only at the end of RunOnce, after every phase was found. main keeps only runs with this
    // set.
    bool ok = false;
    QString why;
    QString verdict;
    // Half the span between our connect and the banner's arrival.
    double alignMs = 0; // uncertainty of the clock alignment
    // Wall times, ms.
    double total = 0, update = 0, search = 0, speedChange = 0, erase = 0, write = 0, verify = 0, restart = 0;
    // Write phase.
    qint64 toRw = 0, fromRw = 0;
    // The gw of the last "pc" or "rw" event in the write; the limit row names this speed.
    int writeBps = 0;
    // Both stay 0 in instant runs, and RunLine then prints "-" for the limit and the ratio.
    double limit = 0, strictLimit = 0;
    // Counts every "page" event from the first page command to the end of the transcript, not only
    // up to the CRC.
    int pages = 0;
    QVector<QPointF> pagesAt; // (ms since the first page command, pages programmed)
    // Cost.
    double cpuMs = 0, cpuShare = 0, writeCpuMs = 0, waitCpuShare = 0;
    // VmHWM read after ResetPeakRss, so it covers this run's window, engine and start-up.
    long peakRssKb = 0;
    // Whatever SimProcess::Stop returned; main prints it under the run line.
    QString simSummary;
    QStringList boxes;
};

// A file that cannot be opened gives no events. A line that does not parse to a JSON object gives
// an empty object and is skipped, so partial or blank lines do no harm.
QVector<SimEvent> ReadTranscript(const QString& path)
{
    QVector<SimEvent> events;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return events;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        SimEvent e;
        e.t = o.value(QStringLiteral("t")).toDouble();
        e.ev = o.value(QStringLiteral("ev")).toString();
        e.gw = o.value(QStringLiteral("gw")).toInt();
        // Decoding happens only for the byte-carrying kinds; the line-time loop and the phase
        // searches read these bytes.
        if (e.ev == QLatin1String("pc") || e.ev == QLatin1String("rw"))
            e.bytes = QByteArray::fromHex(o.value(QStringLiteral("bytes")).toString().toLatin1());
        events.push_back(e);
    }
    return events;
}

// One Telnet connection before the tool starts: the simulator logs it with its own
// clock, and the moment lies between our connect and the banner's arrival. That
// maps transcript times onto ours.
bool AlignClocks(quint16 telnetPort, double& connectMs, double& bannerMs)
{
    // Blocking waits on a local socket, used before the window exists. The simulator's
    // "telnet-open" time lies between connectMs and bannerMs.
    QTcpSocket s;
    // Taken before connectToHost, so the simulator's timestamp cannot fall before it.
    connectMs = NowMs();
    s.connectToHost(QHostAddress::LocalHost, telnetPort);
    if (!s.waitForConnected(kPingTimeoutMs))
        return false;
    // Any first byte counts as the banner's arrival; nothing else is read.
    if (!s.waitForReadyRead(kPingTimeoutMs))
        return false;
    bannerMs = NowMs();
    // Drops the connection at once, with no orderly close, so the tool's own Telnet connection is
    // next.
    s.abort();
    return true;
}

// A negative from is clamped to 0, so a failed earlier search (−1) starts the next one from the
// beginning. RunOnce then catches the missing boundary by its own −1 check.
int FindFirst(const QVector<SimEvent>& ev, int from, const std::function<bool(const SimEvent&)>& test)
{
    for (int i = qMax(0, from); i < ev.size(); ++i) {
        if (test(ev[i]))
            return i;
    }
    return -1;
}

// Matches a command sent to the R/W whose bytes begin with the given prefix; event kinds other
// than "pc" never match.
bool PcStartsWith(const SimEvent& e, const QByteArray& prefix)
{
    return e.ev == QLatin1String("pc") && e.bytes.startsWith(prefix);
}

// One simulator process per run. The steps are: align clocks, build the window, start-up search,
// update, then map transcript times onto bench times to split the update into phases and compute
// the write limits.
RunResult RunOnce(const Options& opt, const RunMode& mode, const QByteArray& image, const QString& keepAs)
{
    const bool timed = mode.timed;
    RunResult r;
    r.mode = mode.name;
    r.timed = timed;
    // Fast mode uses its own boot-loader speed; every other mode uses the default.
    r.bootBps = mode.fast ? kFastBootBps : kBootBps;
    // The transcript lives in a temporary directory that goes away when RunOnce returns, which is
    // why keepAs gets a copy.
    QTemporaryDir tmp;
    const QString transcript = tmp.filePath(QStringLiteral("transcript.jsonl"));
    vx5::test::SimProcess sim(opt.simPath);
    if (!StartSim(sim, opt, mode, transcript, &r.why))
        return r;
    const quint16 telnetPort = sim.TelnetPort();
    double pingFrom = 0, pingTo = 0;
    // This runs before the window is built, so this connection is the first "telnet-open" in the
    // transcript, and FindFirst from 0 finds it.
    if (!AlignClocks(telnetPort, pingFrom, pingTo)) {
        r.why = QStringLiteral("no Telnet banner for the clock alignment");
        return r;
    }

    // robot.verdictMs and robot.verdictUsage are read later as the verdict's moment and the
    // process usage at that moment.
    Robot robot(sim.DataPort());
    // Reset after the simulator started but before the window is built, so the peak belongs to
    // this run.
    ResetPeakRss();

    vx5::SystemClock clock;
    vx5::EngineOptions engineOptions;
    engineOptions.telnetPort = telnetPort;
    // Fast runs share mode.stateFile, so each run after the first reads the speed the run before
    // it remembered.
    if (mode.fast) {
        engineOptions.bootSpeed = kFastBootBps;
        engineOptions.rememberSpeed = true;
        engineOptions.stateFile = mode.stateFile;
    }
    auto form = std::make_unique<vx5::TVX5UpdateForm>(clock, image, vx5::Secrets(), engineOptions);

    // A run that hangs loses its simulator: every wait of the tool then runs into
    // its time-out and the update ends with a verdict, so the benchmark goes on.
    Watchdog watchdog([&sim] { sim.Process().kill(); });
    // Bounds the start-up and the update together. If it expires, the run still gets a verdict,
    // but it is reported as failed below.
    watchdog.Start(kRunTimeoutMs);

    const double t0 = NowMs();
    const Usage u0 = GetUsage();
    form->StartUp();
    const double t1 = NowMs();
    const bool canUpdate = !form->IsClosed() && form->Startup().allowed;
    // With no update, the update span starts where the start-up search ended.
    double tu0 = t1;
    if (canUpdate) {
        tu0 = NowMs();
        form->MnUpdate1Click();
    }
    watchdog.Stop();
    // Read before the window is destroyed, while the peak still includes it.
    r.peakRssKb = ReadVmHwmKb();
    r.verdict = vx5::VerdictWord(form->LastUpdate().verdict);
    // The window goes first, then the deferred deletes it posted. Only after that is the simulator
    // stopped, so no socket of the tool outlives its peer.
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    r.simSummary = sim.Stop();
    r.boxes = robot.boxes;

    // The copy happens before any early return, so failed runs keep their transcripts too.
    // QFile::copy does not overwrite, hence the remove first.
    if (!keepAs.isEmpty()) {
        QFile::remove(keepAs);
        QFile::copy(transcript, keepAs);
    }
    if (watchdog.Expired()) {
        r.why = QStringLiteral("no verdict within %1 s; vx5sim was stopped").arg(kRunTimeoutMs / 1000);
        return r;
    }
    if (!canUpdate) {
        r.why = QStringLiteral("start-up did not enable the update");
        return r;
    }
    // A negative verdictMs means the robot saw no verdict; without it there is no end time to
    // measure against.
    if (robot.verdictMs < 0 || r.verdict != QLatin1String("OK")) {
        r.why = QStringLiteral("verdict: ") + r.verdict + QLatin1Char(' ') + robot.boxes.join(QLatin1Char('|'));
        return r;
    }

    const QVector<SimEvent> ev = ReadTranscript(transcript);
    const int ping = FindFirst(ev, 0, [](const SimEvent& e) { return e.ev == QLatin1String("telnet-open"); });
    if (ping < 0) {
        r.why = QStringLiteral("transcript without the alignment connection");
        return r;
    }
    // Worked example: connect at 1000 ms, banner at 1004 ms and a sim time of 50 ms give an offset
    // of 952, so a sim event at 150 ms falls at 1102 bench ms, with ±2 ms uncertainty.
    const double offset = (pingFrom + pingTo) / 2 - ev[ping].t; // sim ms + offset = bench ms
    r.alignMs = (pingTo - pingFrom) / 2;
    auto at = [&](int i) { return ev[i].t + offset; };

    // Each phase boundary is searched from the one before it, so the boundaries come out in
    // transcript order.
    const int erase = FindFirst(ev, ping, [](const SimEvent& e) { return PcStartsWith(e, QByteArray::fromHex("a7d0")); });
    const int firstPage = FindFirst(ev, erase, [](const SimEvent& e) { return PcStartsWith(e, QByteArray::fromHex("414000")); });
    // The loop starts at 0 if no page command was found; the −1 check below rejects that run
    // anyway.
    int lastPageEvent = -1;
    for (int i = qMax(firstPage, 0); i < ev.size(); ++i) {
        if (ev[i].ev == QLatin1String("page")) {
            lastPageEvent = i;
            ++r.pages;
        }
    }
    // The CRC command is searched only after the last programmed page, so a matching byte earlier
    // in the write is never taken for it.
    const int crc = FindFirst(ev, lastPageEvent, [](const SimEvent& e) { return PcStartsWith(e, QByteArray::fromHex("9f")); });
    const int restart = FindFirst(ev, crc, [](const SimEvent& e) { return PcStartsWith(e, QByteArray::fromHex("9d")); });
    // Any boundary missing means no phase split, and the run counts as failed.
    if (erase < 0 || firstPage < 0 || lastPageEvent < 0 || crc < 0 || restart < 0) {
        r.why = QStringLiteral("transcript lacks a phase boundary");
        return r;
    }

    // total and update end at the robot's verdict moment. The phases in between come from
    // transcript times moved onto the bench clock through at().
    r.total = robot.verdictMs - t0;
    r.update = robot.verdictMs - tu0;
    r.search = t1 - t0;
    r.speedChange = at(erase) - tu0;
    r.erase = at(firstPage) - at(erase);
    r.write = at(crc) - at(firstPage);
    r.verify = at(restart) - at(crc);
    r.restart = robot.verdictMs - at(restart);

    // The line's own time for the write: every byte that crossed, at its speed, plus
    // the flash's program time per page.
    double lineMs = 0;
    // Only the write span counts: from the first page command up to, but not including, the CRC
    // command.
    for (int i = firstPage; i < crc; ++i) {
        const SimEvent& e = ev[i];
        const bool pc = e.ev == QLatin1String("pc");
        if (!pc && e.ev != QLatin1String("rw"))
            continue;
        (pc ? r.toRw : r.fromRw) += e.bytes.size();
        // 100 bytes at 9600 bps add 100 × 10 × 1000 / 9600 ≈ 104.2 ms.
        if (e.gw > 0)
            lineMs += double(e.bytes.size()) * kBitsPerByte * 1000.0 / e.gw;
        r.writeBps = e.gw;
    }
    // In instant runs the flash programs in 0 ms, so no program time is added.
    const int programMs = timed ? kSimDefaultProgramMs : 0;
    // Without serial timing no byte takes line time: there is no limit to compare with.
    r.limit = timed ? lineMs + double(kPages) * programMs : 0;
    // The least the same pages need: the command, one status exchange and the program time each.
    r.strictLimit = timed ? double(kPages) * ((kPageCommandBytes + kStatusExchangeBytes) * kBitsPerByte * 1000.0 / r.bootBps + programMs)
                          : 0;
    int n = 0;
    for (int i = firstPage; i <= lastPageEvent; ++i) {
        if (ev[i].ev == QLatin1String("page"))
            r.pagesAt.push_back(QPointF(at(i) - at(firstPage), ++n));
    }

    // User plus system CPU from the start of the start-up to the verdict, from the two usage
    // snapshots.
    r.cpuMs = (robot.verdictUsage.userMs + robot.verdictUsage.sysMs) - (u0.userMs + u0.sysMs);
    r.cpuShare = r.total > 0 ? r.cpuMs / r.total : 0;
    // The sampler is read at the bench times of the write's two boundaries, so the write's CPU
    // comes out even though no usage snapshot was taken there.
    r.writeCpuMs = g_sampler.CpuAt(at(crc)) - g_sampler.CpuAt(at(firstPage));
    // Everything but the write: searches, pauses, erase and verify, where the tool mostly waits.
    const double waitWall = r.total - r.write;
    // The CPU spent while the tool mostly waits, as a share of that wall time; 0 when the write
    // took the whole run.
    r.waitCpuShare = waitWall > 0 ? (r.cpuMs - r.writeCpuMs) / waitWall : 0;
    r.ok = true;
    return r;
}

struct Stat {
    double median = 0, min = 0, max = 0;
};

// Takes the values by copy, so sorting does not reorder the caller's values. An empty set gives
// zeros. Example: {3, 1, 2, 4} sorts to 1 2 3 4, m = 2, median (2 + 3) / 2 = 2.5.
Stat Stats(std::vector<double> v)
{
    Stat s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    const size_t m = v.size() / 2;
    s.median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    return s;
}

// Applies f to each run and summarises the results.
template <typename F>
Stat StatOf(const QVector<RunResult>& runs, F f)
{
    std::vector<double> v;
    for (const RunResult& r : runs)
        v.push_back(f(r));
    return Stats(v);
}

// One table row: name, median, min, max and, in a table with goals, the goal.
QString Row(bool goalColumn, const QString& name, const Stat& s, int decimals, const QString& goal = QString())
{
    QString row = QStringLiteral("| %1 | %2 | %3 | %4 |").arg(name, Num(s.median, decimals), Num(s.min, decimals), Num(s.max, decimals));
    // Tables without a goal column get rows one cell shorter, matching their headers.
    if (goalColumn)
        row += QStringLiteral(" %1 |").arg(goal);
    return row;
}

// The rows both tables open with: the whole update and each of its phases, in s.
void AddPhaseRows(QStringList& out, const QVector<RunResult>& runs, bool goalColumn, const QString& wholeGoal = QString())
{
    // Each phase names a member of RunResult, so both tables walk the same seven fields in the
    // same order.
    const struct {
        QString name;
        double RunResult::*ms;
    } phases[] = {
        {QStringLiteral("whole update, start-up search to verdict (s)"), &RunResult::total},
        {QStringLiteral("— search at start-up (s)"), &RunResult::search},
        {QStringLiteral("— program mode, sync and speed change, ID check (s)"), &RunResult::speedChange},
        {QStringLiteral("— erase (s)"), &RunResult::erase},
        {QStringLiteral("— write, %1 pages (s)").arg(kPages), &RunResult::write},
        {QStringLiteral("— verify (s)"), &RunResult::verify},
        {QStringLiteral("— restart and search again, to the verdict (s)"), &RunResult::restart},
    };
    for (const auto& phase : phases) {
        // Only the whole-update row can carry a goal; the phase rows leave the goal cell empty.
        const QString goal = phase.ms == &RunResult::total ? wholeGoal : QString();
        out << Row(goalColumn, phase.name, StatOf(runs, [&phase](const RunResult& r) { return r.*phase.ms / 1e3; }), 3, goal);
    }
}

// The table of a set of serial-timed runs, with its goals.
void TimedTable(QStringList& out, const QString& title, const QVector<RunResult>& runs, double strictGoal, double wholeGoalS)
{
    // The row labels take writeBps and bootBps from the first run, so runs must not be empty;
    // Report calls this only for non-empty sets.
    const RunResult& f = runs.front();
    out << QStringLiteral("| %1 | median | min | max | goal |").arg(title);
    out << QStringLiteral("|---|---:|---:|---:|---|");
    // value is any callable on a RunResult, so each row below passes its own lambda.
    auto row = [&out, &runs](const QString& name, auto value, int decimals, const QString& goal = QString()) {
        out << Row(true, name, StatOf(runs, value), decimals, goal);
    };
    // The serial-timed table passes 0, so its whole-update goal cell stays empty; the fast table
    // passes its 20 s goal.
    AddPhaseRows(out, runs, true, wholeGoalS > 0 ? QStringLiteral("≤ %1 s").arg(Num(wholeGoalS, 0)) : QString());
    row(QStringLiteral("write: bytes to the R/W"), [](const RunResult& r) { return double(r.toRw); }, 0);
    row(QStringLiteral("write: bytes from the R/W"), [](const RunResult& r) { return double(r.fromRw); }, 0);
    row(QStringLiteral("write: limit, those bytes at %1 bps + %2 × %3 ms (s)").arg(f.writeBps).arg(kPages).arg(kSimDefaultProgramMs),
        [](const RunResult& r) { return r.limit / 1e3; }, 3);
    row(QStringLiteral("write: measured / limit"), [](const RunResult& r) { return r.write / r.limit; }, 3,
        QStringLiteral("≤ %1").arg(Num(kGoalRatio, 2)));
    row(QStringLiteral("write: strict limit, %1 × (%2 + %3 bytes at %4 bps + %5 ms) (s)")
            .arg(kPages)
            .arg(kPageCommandBytes)
            .arg(kStatusExchangeBytes)
            .arg(f.bootBps)
            .arg(kSimDefaultProgramMs),
        [](const RunResult& r) { return r.strictLimit / 1e3; }, 3);
    row(QStringLiteral("write: measured / strict limit"), [](const RunResult& r) { return r.write / r.strictLimit; }, 3,
        QStringLiteral("≤ %1").arg(Num(strictGoal, 2)));
    row(QStringLiteral("CPU user+system over the whole update (s)"), [](const RunResult& r) { return r.cpuMs / 1e3; }, 3);
    row(QStringLiteral("CPU share of wall time, whole update (%)"), [](const RunResult& r) { return r.cpuShare * 100; }, 2,
        QStringLiteral("≤ %1 %").arg(Num(kGoalCpuShare * 100, 0)));
    // CPU during the write divided by the write's wall time, in per cent.
    row(QStringLiteral("CPU share during the write (%)"), [](const RunResult& r) { return r.writeCpuMs / r.write * 100; }, 2);
    row(QStringLiteral("CPU share outside the write (%)"), [](const RunResult& r) { return r.waitCpuShare * 100; }, 2);
    row(QStringLiteral("peak resident memory (MB)"), [](const RunResult& r) { return double(r.peakRssKb) / 1024; }, 1,
        QStringLiteral("≤ %1 MB").arg(Num(kGoalRssMb, 0)));
    // A blank line ends the table, so the next paragraph does not join it.
    out << QString();
}

QString Report(const Options& opt, const QVector<RunResult>& timed, const QVector<RunResult>& instant,
               const QVector<RunResult>& fastFirst, const QVector<RunResult>& fast)
{
    QStringList out;
    out << QStringLiteral("Machine: ") + MachineText();
    out << QString();
    // Each section appears only when its mode had at least one OK run.
    if (!timed.isEmpty()) {
        out << QStringLiteral("Serial timing on: gateway starts at %1 bps, R/W normal firmware at %2 bps, boot loader at %3 bps, "
                              "erase 1500 ms and page program %4 ms (vx5sim defaults); %5 runs.")
                   .arg(opt.gatewayBps)
                   .arg(kRwNormalBps)
                   .arg(kBootBps)
                   .arg(kSimDefaultProgramMs)
                   .arg(timed.size());
        out << QString();
        TimedTable(out, QStringLiteral("Serial-timed run"), timed, kGoalStrictRatio, 0);
    }
    if (!fast.isEmpty()) {
        out << QStringLiteral("Fast mode, serial timing on as above: boot loader at %1 bps (0xB4, gateway code 4), and the "
                              "search at start-up and after the restart starting at the speed remembered for the gateway; "
                              "%2 runs, each with the speed the run before it remembered.")
                   .arg(kFastBootBps)
                   .arg(fast.size());
        out << QString();
        TimedTable(out, QStringLiteral("Fast run, speed remembered"), fast, kGoalFastStrictRatio, kGoalFastWholeS);
    }
    // fastFirst holds at most one run, the one that started with no remembered speed.
    for (const RunResult& r : fastFirst) {
        out << QStringLiteral("The first fast run had nothing remembered: its start-up search took %1 s (the default order), "
                              "the whole update %2 s.")
                   .arg(Num(r.search / 1e3, 3), Num(r.total / 1e3, 3));
        out << QString();
    }
    if (!instant.isEmpty()) {
        out << QStringLiteral("Serial timing off, erase and page program 0 ms (everything instant in vx5sim); %1 runs.").arg(instant.size());
        out << QString();
        out << QStringLiteral("| Instant run | median | min | max |");
        out << QStringLiteral("|---|---:|---:|---:|");
        auto row = [&out, &instant](const QString& name, auto value, int decimals) {
            out << Row(false, name, StatOf(instant, value), decimals);
        };
        AddPhaseRows(out, instant, false);
        row(QStringLiteral("write: wall time per page (µs)"), [](const RunResult& r) { return r.write * 1e3 / kPages; }, 0);
        row(QStringLiteral("write: tool CPU per page (µs)"), [](const RunResult& r) { return r.writeCpuMs * 1e3 / kPages; }, 0);
        // Each status poll sends one byte to the R/W, so the bytes beyond the page commands,
        // divided by kPages, give polls per page; 2 × kPages extra bytes read 2.00.
        row(QStringLiteral("write: status polls per page"), [](const RunResult& r) { return double(r.toRw - qint64(kPages) * kPageCommandBytes) / kPages; }, 2);
        row(QStringLiteral("CPU share of wall time, whole update (%)"), [](const RunResult& r) { return r.cpuShare * 100; }, 2);
        row(QStringLiteral("peak resident memory (MB)"), [](const RunResult& r) { return double(r.peakRssKb) / 1024; }, 1);
        out << QString();
    }
    return out.join(QLatin1Char('\n'));
}

QString RunLine(int i, const RunResult& r)
{
    // A failed run prints only its reason, and its timings are left out of the tables.
    if (!r.ok)
        return QStringLiteral("%1 run %2: FAILED (%3)").arg(r.mode).arg(i + 1).arg(r.why);
    // The limit and the ratio print "-" when the limit is 0, which happens in instant runs.
    return QStringLiteral("%1 run %2: total %3 s | search %4 | speed %5 | erase %6 | write %7 (limit %8, ratio %9) | verify %10 | "
                          "restart %11 | CPU %12 % | RSS %13 MB | pages %14 | align ±%15 ms")
        .arg(r.mode)
        .arg(i + 1)
        .arg(Num(r.total / 1e3, 3), Num(r.search / 1e3, 3), Num(r.speedChange / 1e3, 3), Num(r.erase / 1e3, 3),
             Num(r.write / 1e3, 3), r.limit > 0 ? Num(r.limit / 1e3, 3) : QStringLiteral("-"),
             r.limit > 0 ? Num(r.write / r.limit, 3) : QStringLiteral("-"))
        .arg(Num(r.verify / 1e3, 3), Num(r.restart / 1e3, 3), Num(r.cpuShare * 100, 2),
             Num(double(r.peakRssKb) / 1024, 1), QString::number(r.pages), Num(r.alignMs, 2));
}

// Pages programmed against time for one run, with the limit lines; below, how far
// each page is behind the strict limit, which the upper panel cannot show.
bool DrawPlot(const RunResult& r, const QString& path)
{
    // Pixel layout: the upper panel is 440 px high, then a 90 px gap, and the lower panel takes
    // what is left above the 60 px bottom margin.
    constexpr int kW = 960, kH = 820, kLeft = 80, kRight = 30, kTop = 60, kGap = 90, kBottom = 60;
    constexpr int kUpperH = 440;
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The x range in seconds is the longer of the write and the limit, plus 5 % headroom, so both
    // the curve and the limit line fit.
    const double maxX = std::max(r.write, r.limit) / 1e3 * 1.05;
    const double maxY = kPages * 1.05;
    const QRectF plot(kLeft, kTop, kW - kLeft - kRight, kUpperH);
    const QRectF lower(kLeft, kTop + kUpperH + kGap, kW - kLeft - kRight, kH - kTop - kUpperH - kGap - kBottom);
    // Maps seconds and pages onto pixels, with y growing upwards.
    auto map = [&](double xs, double y) {
        return QPointF(plot.left() + xs / maxX * plot.width(), plot.bottom() - y / maxY * plot.height());
    };
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(QColor(220, 220, 220));
    // Grid lines every 2 s and every 60 pages.
    for (int s = 0; s <= int(maxX); s += 2)
        p.drawLine(map(s, 0), map(s, maxY));
    for (int y = 0; y <= kPages; y += 60)
        p.drawLine(map(0, y), map(maxX, y));
    p.setPen(Qt::black);
    p.drawRect(plot);
    for (int s = 0; s <= int(maxX); s += 2)
        p.drawText(QRectF(map(s, 0) + QPointF(-20, 6), QSizeF(40, 20)), Qt::AlignCenter, QString::number(s));
    for (int y = 0; y <= kPages; y += 60)
        p.drawText(QRectF(map(0, y) + QPointF(-50, -10), QSizeF(44, 20)), Qt::AlignRight | Qt::AlignVCenter, QString::number(y));
    p.drawText(QRectF(plot.left(), plot.bottom() + 26, plot.width(), 24), Qt::AlignCenter,
               QStringLiteral("seconds since the first page command reached the gateway"));
    // The axis label is drawn rotated a quarter turn around a point left of the plot; save and
    // restore undo the rotation for later text.
    p.save();
    p.translate(20, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-150, -12, 300, 24), Qt::AlignCenter, QStringLiteral("pages programmed"));
    p.restore();
    QFont title = font;
    title.setPixelSize(16);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(0, 10, kW, 28), Qt::AlignCenter,
               QStringLiteral("Write phase: %1 pages in %2 s; limit %3 s (ratio %4), strict limit %5 s (ratio %6)")
                   .arg(r.pages)
                   .arg(Num(r.write / 1e3, 2), Num(r.limit / 1e3, 2), Num(r.write / r.limit, 3), Num(r.strictLimit / 1e3, 2),
                        Num(r.write / r.strictLimit, 3)));
    p.setFont(font);

    const QPen measuredPen(QColor(20, 70, 200), 2);
    const QPen limitPen(QColor(200, 30, 30), 2, Qt::DashLine);
    const QPen strictPen(QColor(120, 120, 120), 2, Qt::DotLine);
    p.setPen(limitPen);
    // The limit line runs straight from the origin to (limit, all pages), as if the time were
    // spread evenly over the pages; the strict line is drawn the same way.
    p.drawLine(map(0, 0), map(r.limit / 1e3, kPages));
    p.setPen(strictPen);
    p.drawLine(map(0, 0), map(r.strictLimit / 1e3, kPages));
    QPainterPath curve;
    curve.moveTo(map(0, 0));
    // pagesAt holds ms, so x is turned into seconds here.
    for (const QPointF& pt : r.pagesAt)
        curve.lineTo(map(pt.x() / 1e3, pt.y()));
    p.setPen(measuredPen);
    p.drawPath(curve);

    // The legend sits at the top left of the upper panel, 3 % into its width.
    const QPointF lg = map(maxX * 0.03, kPages);
    auto legend = [&](int row, const QPen& pen, const QString& text) {
        const QPointF a = lg + QPointF(0, row * 22 + 10);
        p.setPen(pen);
        p.drawLine(a, a + QPointF(40, 0));
        p.setPen(Qt::black);
        p.drawText(QRectF(a + QPointF(48, -10), QSizeF(600, 20)), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    legend(0, measuredPen, QStringLiteral("measured: each page as its command reached the R/W"));
    legend(1, limitPen, QStringLiteral("limit: the bytes that crossed, at their speed, + %1 × %2 ms").arg(kPages).arg(kSimDefaultProgramMs));
    legend(2, strictPen, QStringLiteral("strict limit: %1 × (%2 + %3 bytes at %4 bps + %5 ms)")
                               .arg(kPages)
                               .arg(kPageCommandBytes)
                               .arg(kStatusExchangeBytes)
                               .arg(r.bootBps)
                               .arg(kSimDefaultProgramMs));

    // Lower panel: measured time of page k minus k strict-limit page times, in ms.
    const double perPage = r.strictLimit / kPages;
    // Starting at 1 keeps lagTop at 100 or more, so mapLag never divides by zero.
    double maxLag = 1;
    QVector<QPointF> lag;
    for (const QPointF& pt : r.pagesAt) {
        // Example with 106 ms per page: page 10 programmed at 1100 ms lies 1100 − 1060 = 40 ms
        // behind the strict limit.
        lag.push_back(QPointF(pt.y(), pt.x() - pt.y() * perPage));
        maxLag = std::max(maxLag, std::abs(lag.back().y()));
    }
    // The top is rounded up to whole hundreds of ms: a largest lag of 240 gives 300.
    const double lagTop = std::ceil(maxLag / 100) * 100;
    auto mapLag = [&](double page, double ms) {
        // x is scaled by maxY like the upper panel's y, so page numbers line up between the
        // panels.
        return QPointF(lower.left() + page / maxY * lower.width(), lower.bottom() - ms / lagTop * lower.height());
    };
    p.setPen(QColor(220, 220, 220));
    for (int y = 0; y <= kPages; y += 60)
        p.drawLine(mapLag(y, 0), mapLag(y, lagTop));
    p.setPen(Qt::black);
    p.drawRect(lower);
    for (int y = 0; y <= kPages; y += 60)
        p.drawText(QRectF(mapLag(y, 0) + QPointF(-20, 6), QSizeF(40, 20)), Qt::AlignCenter, QString::number(y));
    // Five labels, from 0 to lagTop in quarters.
    for (int k = 0; k <= 4; ++k) {
        const double v = lagTop * k / 4;
        p.drawText(QRectF(mapLag(0, v) + QPointF(-60, -10), QSizeF(54, 20)), Qt::AlignRight | Qt::AlignVCenter, Num(v, 0));
    }
    p.drawText(QRectF(lower.left(), lower.bottom() + 26, lower.width(), 24), Qt::AlignCenter,
               QStringLiteral("page number in the write; line: ms behind the strict limit after that page"));
    QPainterPath lagPath;
    for (int i = 0; i < lag.size(); ++i) {
        const QPointF q = mapLag(lag[i].x(), lag[i].y());
        if (i == 0)
            lagPath.moveTo(q);
        else
            lagPath.lineTo(q);
    }
    p.setPen(measuredPen);
    p.drawPath(lagPath);
    p.end();
    // false when the PNG cannot be written; main then sets the exit code to 1.
    return img.save(path, "PNG");
}

bool WriteMarkdown(const QString& path, const QString& section)
{
    return WriteMarkedSection(path, kMarkBegin, kMarkEnd, section);
}

// --- Soak -------------------------------------------------------------------------

// Descriptors open in this process now.
int OpenDescriptors()
{
    // Linux only: each entry of /proc/self/fd is one open descriptor of this process.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// Bytes the allocator has handed out and not had back (small blocks and mmapped ones).
double HeapInUseMb()
{
    // A glibc call: uordblks is the bytes in use from the heap arenas, hblkhd the bytes in mmapped
    // blocks; their sum counts both kinds.
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1024 / 1024;
}

struct SoakRun {
    QString verdict;
    double wallMs = 0;
    double rssMb = 0;
    int fds = 0;
    double heapMb = 0;
};

// The verdict is padded on the right to four characters, so the columns after it line up for OK
// and NG.
QString SoakLine(int i, int runs, const SoakRun& r)
{
    return QStringLiteral("soak run %1/%2: %3  wall %4 s  VmRSS %5 MB  fds %6  heap in use %7 MB")
        .arg(i + 1)
        .arg(runs)
        .arg(r.verdict.isEmpty() ? QStringLiteral("(no verdict)") : r.verdict, -4)
        .arg(Num(r.wallMs / 1e3, 3), Num(r.rssMb, 1))
        .arg(r.fds)
        .arg(Num(r.heapMb, 1));
}

// runs updates in a row in this one process, with one main window and one instant
// simulator, as an engineer who updates module after module without restarting
// the tool. The window's start-up search runs once, before the first update (the
// window does it once when first shown); every update ends with its own search
// for the restarted R/W. After each verdict: the wall time, VmRSS, the open
// descriptors and the heap in use; then the growth from run kSoakBaseRun on.
int Soak(const Options& opt, int runs, const QByteArray& image, QTextStream& out)
{
    out << "Machine: " << MachineText() << '\n';
    out << QStringLiteral("Soak: %1 updates in one process, one window, vx5sim without serial timing (erase and page program 0 ms).\n").arg(runs);
    out.flush();
    vx5::test::SimProcess sim(opt.simPath);
    QString why;
    // A default RunMode gives an untimed simulator, so every update in the soak runs instantly.
    if (!StartSim(sim, opt, RunMode{}, QString(), &why)) {
        out << "soak: " << why << '\n';
        return 1;
    }
    // One robot and one window for every run; Reset clears the robot's verdict before each update.
    Robot robot(sim.DataPort());
    vx5::SystemClock clock;
    auto form = std::make_unique<vx5::TVX5UpdateForm>(clock, image, vx5::Secrets(), vx5::EngineOptions(sim.TelnetPort()));

    // Restarted for each run. Once it expires, the loop stops at the next check, because the
    // simulator is gone.
    Watchdog watchdog([&sim] { sim.Process().kill(); });

    QVector<SoakRun> results;
    int failures = 0;
    for (int i = 0; i < runs && !watchdog.Expired(); ++i) {
        robot.Reset();
        watchdog.Start(kRunTimeoutMs);
        const double t0 = NowMs();
        // The start-up search runs only before the first update; every later update relies on the
        // Startup() state it left.
        if (i == 0)
            form->StartUp();
        const bool canUpdate = !form->IsClosed() && form->Startup().allowed;
        if (canUpdate)
            form->MnUpdate1Click();
        watchdog.Stop();
        // Deferred deletes and pending events are handled before measuring, so objects already
        // freed by the update do not count as growth.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        SoakRun r;
        if (canUpdate)
            r.verdict = vx5::VerdictWord(form->LastUpdate().verdict);
        // Without a verdict, the run's wall time ends now.
        r.wallMs = (robot.verdictMs >= 0 ? robot.verdictMs : NowMs()) - t0;
        // The current VmRSS, not the peak, so growth between runs shows.
        r.rssMb = double(ProcKb(QStringLiteral("/proc/self/status"), "VmRSS:")) / 1024;
        r.fds = OpenDescriptors();
        r.heapMb = HeapInUseMb();
        out << SoakLine(i, runs, r) << '\n';
        // An empty verdict, when the update was not allowed, also ends the soak here.
        if (r.verdict != QLatin1String("OK")) {
            // After an NG the window refuses further updates until the tool is
            // restarted (by design): the soak ends here, with what the log said.
            ++failures;
            // The last 14 lines of the log, empty ones included, joined on one line.
            QStringList log = form->MemoText().split(QLatin1Char('\n'));
            const std::optional<vx5::FailStage> stage = form->LastUpdate().failStage;
            out << QStringLiteral("  FailStage %1; the log's last lines: %2\n")
                       .arg(stage ? QString::number(static_cast<int>(*stage)) : QStringLiteral("-"))
                       .arg(log.mid(qMax(0, int(log.size()) - 14)).join(QStringLiteral(" / ")));
            out.flush();
            break;
        }
        out.flush();
        // Only OK runs are kept, so the growth figures compare OK runs only.
        results.push_back(r);
    }

    out << '\n';
    out << QStringLiteral("verdicts: %1 OK of %2 runs\n").arg(results.size() - failures).arg(runs);
    // Example with 20 OK runs: a = results[4], the fifth run, and b = the twentieth.
    if (results.size() > kSoakBaseRun) {
        const SoakRun& a = results[kSoakBaseRun - 1];
        const SoakRun& b = results.back();
        const double rssGrowth = b.rssMb - a.rssMb;
        const int fdGrowth = b.fds - a.fds;
        out << QStringLiteral("growth from run %1 to run %2: VmRSS %3 MB (goal ≤ %4 MB: %5), descriptors %6 (goal flat: %7), "
                              "heap in use %8 MB\n")
                   .arg(kSoakBaseRun)
                   .arg(results.size())
                   .arg((rssGrowth >= 0 ? QStringLiteral("+") : QString()) + Num(rssGrowth, 2))
                   .arg(Num(kGoalSoakGrowthMb, 0))
                   .arg(rssGrowth <= kGoalSoakGrowthMb ? QStringLiteral("met") : QStringLiteral("NOT met"))
                   .arg((fdGrowth >= 0 ? QStringLiteral("+") : QString()) + QString::number(fdGrowth))
                   .arg(fdGrowth == 0 ? QStringLiteral("met") : QStringLiteral("NOT met"))
                   .arg((b.heapMb >= a.heapMb ? QStringLiteral("+") : QString()) + Num(b.heapMb - a.heapMb, 2));
    }

    // The window keeps the last update's result dialog and no other: any more
    // would be a leak, and their share of the growth is what freeing all but
    // the newest gives back.
    const QList<vx5::TConfirm1Dlg*> dialogs = form->findChildren<vx5::TConfirm1Dlg*>();
    // Measures the heap around the freeing of every result dialog except the window's current one,
    // to get each dialog's share.
    const double heapBefore = HeapInUseMb();
    int freed = 0;
    for (vx5::TConfirm1Dlg* d : dialogs) {
        if (d != form->ResultDialog()) {
            delete d;
            ++freed;
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // malloc_trim returns freed memory to the system, so the VmRSS printed below shows it.
    malloc_trim(0);
    const double heapAfter = HeapInUseMb();
    out << QStringLiteral("result dialogs alive in the window: %1; freeing %2 of them gives back %3 MB of heap (%4 kB each); "
                          "VmRSS after that and malloc_trim: %5 MB\n")
               .arg(dialogs.size())
               .arg(freed)
               .arg(Num(heapBefore - heapAfter, 2))
               .arg(Num(freed > 0 ? (heapBefore - heapAfter) * 1024 / freed : 0, 1))
               .arg(Num(double(ProcKb(QStringLiteral("/proc/self/status"), "VmRSS:")) / 1024, 1));
    if (results.size() > kSoakBaseRun && freed > 0) {
        // Each run after the baseline is taken to add one dialog. Example: 20 runs give 15 later
        // dialogs; at 0.1 MB each, 1.5 MB is taken off the heap growth.
        const double perDialog = (heapBefore - heapAfter) / freed;
        const int laterDialogs = int(results.size()) - kSoakBaseRun;
        const double heapGrowth = results.back().heapMb - results[kSoakBaseRun - 1].heapMb;
        out << QStringLiteral("heap growth from run %1 to run %2 without the %3 result dialogs of those runs: %4 MB\n")
                   .arg(kSoakBaseRun)
                   .arg(results.size())
                   .arg(laterDialogs)
                   .arg(Num(heapGrowth - perDialog * laterDialogs, 2));
    }
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString summary = sim.Stop();
    if (!summary.isEmpty())
        out << summary << '\n';
    out.flush();
    // The soak fails on an NG verdict or when the watchdog killed the simulator.
    return failures == 0 && !watchdog.Expired() ? 0 : 1;
}

// --- Fault matrix -----------------------------------------------------------------

struct FaultRun {
    bool updated = false; // the start-up allowed the update and it ran
    QString verdict;      // OK / NG, or what stopped the start-up
    // −1 when the update did not run or ended without a fail stage.
    int failStage = -1;
    QStringList advice;
    QStringList boxes;
    QString startUpLog;   // the start-up's last log lines when it refused the update
    double seconds = 0;
    int gatewayBps = 0;   // the gateway's speed afterwards
    QString rwState;      // "normal firmware" or "boot loader", with " (write incomplete)"
    // Built from the summary's captures: the state word followed by the incomplete-write suffix
    // when present.
    QString flashCrc;
    QString why;          // the run itself failed
};

// One start of the tool (start-up, then the update if it is allowed) against a
// simulator started with simArgs on flashFile; the simulator is stopped after it.
FaultRun RunFaultCase(const Options& opt, const QByteArray& image, const QStringList& simArgs, int gatewayBps,
                      const QString& flashFile, bool rewrite)
{
    // The caller's options are copied, so the gateway speed can be changed for this one start
    // alone.
    FaultRun f;
    Options o = opt;
    o.gatewayBps = gatewayBps;
    vx5::test::SimProcess sim(o.simPath);
    // --flash comes first and the case's fault arguments follow, so every start of a case uses the
    // same flash file.
    const QStringList args = QStringList{QStringLiteral("--flash"), flashFile} + simArgs;
    if (!StartSim(sim, o, RunMode{}, QString(), &f.why, args))
        return f;
    Robot robot(sim.DataPort());
    // Set for the recovery run when the advice asked for a rewrite.
    robot.rewrite = rewrite;
    vx5::SystemClock clock;
    auto form = std::make_unique<vx5::TVX5UpdateForm>(clock, image, vx5::Secrets(), vx5::EngineOptions(sim.TelnetPort()));
    Watchdog watchdog([&sim] { sim.Process().kill(); });
    watchdog.Start(kRunTimeoutMs);
    const double t0 = NowMs();
    form->StartUp();
    if (!form->IsClosed() && form->Startup().allowed) {
        f.updated = true;
        form->MnUpdate1Click();
    } else {
        QStringList log = form->MemoText().split(QLatin1Char('\n'));
        // Trailing empty lines are dropped first, so the two lines kept carry text.
        while (!log.isEmpty() && log.back().isEmpty())
            log.removeLast();
        f.startUpLog = log.mid(qMax(0, int(log.size()) - 2)).join(QStringLiteral(" / "));
    }
    f.seconds = (NowMs() - t0) / 1e3;
    watchdog.Stop();
    const vx5::UpdateResult& result = form->LastUpdate();
    f.verdict = f.updated ? vx5::VerdictWord(result.verdict) : QStringLiteral("update refused");
    f.failStage = f.updated && result.failStage ? static_cast<int>(*result.failStage) : -1;
    // Advice is kept only together with a fail stage, so a refused start-up or an OK run shows
    // none.
    f.advice = f.failStage >= 0 ? result.advice : QStringList();
    f.boxes = robot.boxes;
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString summary = sim.Stop();
    // Captures, in order: the gateway speed, the R/W state, an optional incomplete-write marker
    // and the flash CRC. The greedy .* lets other text sit between them.
    static const QRegularExpression re(
        QStringLiteral("gateway (\\d+) bps, R/W (normal firmware|boot loader) at \\d+ bps( \\(write incomplete\\))?.*flash CRC (0x[0-9A-Fa-f]+)"));
    const QRegularExpressionMatch m = re.match(summary);
    if (!m.hasMatch()) {
        f.why = QStringLiteral("no summary from vx5sim: ") + summary;
        return f;
    }
    f.gatewayBps = m.captured(1).toInt();
    f.rwState = m.captured(2) + m.captured(3);
    // Upper-casing everything and then restoring the prefix turns 0xab12 into 0xAB12, the same
    // form as oldCrc and newCrc, so the comparisons match.
    f.flashCrc = m.captured(4).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
    return f;
}

// The flash CRC vx5sim reports for flashFile, started and stopped with nothing else.
QString SimFlashCrc(const Options& opt, const QString& flashFile)
{
    // An empty string when the simulator does not start or its summary has no CRC.
    vx5::test::SimProcess sim(opt.simPath);
    QString why;
    if (!StartSim(sim, opt, RunMode{}, QString(), &why, {QStringLiteral("--flash"), flashFile}))
        return QString();
    static const QRegularExpression re(QStringLiteral("flash CRC (0x[0-9A-Fa-f]+)"));
    return re.match(sim.Stop()).captured(1).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

// Every fault of vx5sim against the real window: the start-up and the update with
// the fault, what the operator sees and where the unit is left; then the
// recovery the log advises (power cycle = vx5sim restarted on the same flash
// file, the gateway keeping its speed; rewrite mode when the advice says so),
// without the fault. Prints a markdown table.
int FaultMatrix(const Options& opt, const QByteArray& image, QTextStream& out)
{
    struct Case {
        QString option;
        QStringList args;
    };
    const QList<Case> cases = {
        {QStringLiteral("(none)"), {}},
        {QStringLiteral("--rw-silent"), {QStringLiteral("--rw-silent")}},
        {QStringLiteral("--no-rom-version"), {QStringLiteral("--no-rom-version")}},
        {QStringLiteral("--wrong-model"), {QStringLiteral("--wrong-model")}},
        {QStringLiteral("--model M41"), {QStringLiteral("--model"), QStringLiteral("M41")}},
        {QStringLiteral("--access-rejected"), {QStringLiteral("--access-rejected")}},
        {QStringLiteral("--id-rejected"), {QStringLiteral("--id-rejected")}},
        {QStringLiteral("--erase-error"), {QStringLiteral("--erase-error")}},
        {QStringLiteral("--program-error-page 0x150"), {QStringLiteral("--program-error-page"), QStringLiteral("0x150")}},
        {QStringLiteral("--never-ready"), {QStringLiteral("--never-ready")}},
        {QStringLiteral("--crc-wrong"), {QStringLiteral("--crc-wrong")}},
        {QStringLiteral("--status-three-bytes"), {QStringLiteral("--status-three-bytes")}},
        {QStringLiteral("--wrong-baud-echo"), {QStringLiteral("--wrong-baud-echo")}},
        {QStringLiteral("--drop-at-page 0x150"), {QStringLiteral("--drop-at-page"), QStringLiteral("0x150")}},
        {QStringLiteral("--telnet-no-password-prompt"), {QStringLiteral("--telnet-no-password-prompt")}},
        {QStringLiteral("--telnet-banner-with-p"), {QStringLiteral("--telnet-banner-with-p")}},
        {QStringLiteral("--telnet-no-prompt"), {QStringLiteral("--telnet-no-prompt")}},
        {QStringLiteral("--password-rejected"), {QStringLiteral("--password-rejected")}},
        {QStringLiteral("--speed-rejected"), {QStringLiteral("--speed-rejected")}},
        {QStringLiteral("--save-rejected"), {QStringLiteral("--save-rejected")}},
        {QStringLiteral("--garble, gateway at 9600"), {QStringLiteral("--garble")}},
    };
    // The advice text that switches the recovery run to rewrite mode; it is searched for inside
    // the joined advice.
    const QString rewriteAdvice = QStringLiteral("［再書込み行う］");
    // Appended to every case and to every recovery run, so erase and programming take no time.
    const QStringList instant{QStringLiteral("--erase-ms"), QStringLiteral("0"), QStringLiteral("--program-ms"), QStringLiteral("0")};
    // The CRC vx5sim reports for a flash file in a new directory is taken as the old firmware's.
    QTemporaryDir fresh;
    const QString oldCrc = SimFlashCrc(opt, fresh.filePath(QStringLiteral("flash.bin")));
    // Four hex digits, zero-padded: 0x1a2 becomes 0x01A2.
    const QString newCrc =
        QStringLiteral("0x%1").arg(vx5::FirmwareImage(image).ImageCrc(), 4, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
    out << "Machine: " << MachineText() << '\n';
    out << QStringLiteral("Flash CRC of the R/W's old firmware %1, of the tool's image %2.\n").arg(oldCrc, newCrc);
    out << QStringLiteral("vx5sim instant (erase and page program 0 ms), gateway and R/W at %1 bps at start unless said; "
                          "the tool on its real clock.\n\n").arg(kRwNormalBps);
    out << "| vx5sim fault | outcome | FailStage | advice in the log | unit left in | recovery → verdict |\n";
    out << "|---|---|---|---|---|---|\n";
    out.flush();
    int broken = 0;
    for (const Case& c : cases) {
        // Each case gets its own flash file, and its recovery run starts from the flash that the
        // fault left.
        QTemporaryDir dir;
        const QString flash = dir.filePath(QStringLiteral("flash.bin"));
        // Only the garble case starts the gateway at the default speed; every other case starts it
        // at the R/W's normal speed.
        const int startBps = c.args.contains(QStringLiteral("--garble")) ? kDefaultGatewayBps : kRwNormalBps;
        const FaultRun f = RunFaultCase(opt, image, c.args + instant, startBps, flash, false);
        if (!f.why.isEmpty()) {
            out << "| `" << c.option << "` | run failed: " << Cell(f.why) << " | | | | |\n";
            ++broken;
            continue;
        }
        QString outcome;
        if (f.updated)
            outcome = QStringLiteral("**%1** after %2 s").arg(f.verdict.isEmpty() ? QStringLiteral("no verdict") : f.verdict, Num(f.seconds, 1));
        else
            outcome = QStringLiteral("update refused at start-up (%1 s): %2").arg(Num(f.seconds, 1), f.startUpLog);
        if (!f.boxes.isEmpty())
            outcome += QStringLiteral("; box: ") + f.boxes.join(QStringLiteral("; "));
        // Any CRC that is neither the old firmware's nor the image's is reported as erased or
        // part-written.
        const QString flashState = f.flashCrc == oldCrc   ? QStringLiteral("old firmware")
                                   : f.flashCrc == newCrc ? QStringLiteral("new firmware")
                                                          : QStringLiteral("erased or part-written");
        const QString unit = QStringLiteral("%1; %2; gateway %3 bps").arg(f.rwState, flashState).arg(f.gatewayBps);

        QString recovery = QStringLiteral("—");
        // A refused start-up also leads to a recovery run, since its verdict text is not OK.
        if (f.verdict != QLatin1String("OK")) {
            const bool rewrite = f.advice.join(QString()).contains(rewriteAdvice);
            // The recovery starts the gateway at the speed the faulty run left, as a power cycle
            // keeps it, and drops the fault arguments.
            const FaultRun r = RunFaultCase(opt, image, instant, f.gatewayBps, flash, rewrite);
            recovery = QStringLiteral("fault gone, power cycle, tool restarted%1 → %2")
                           .arg(rewrite ? QStringLiteral(" in rewrite mode") : QString(),
                                !r.why.isEmpty() ? r.why : r.updated ? (r.verdict.isEmpty() ? QStringLiteral("no verdict") : QStringLiteral("**%1**").arg(r.verdict))
                                                                     : QStringLiteral("update refused: ") + r.startUpLog);
            // A failed recovery run counts as well, because its verdict is then empty.
            if (r.verdict != QLatin1String("OK"))
                ++broken;
        }
        out << "| `" << c.option << "` | " << Cell(outcome) << " | " << (f.failStage >= 0 ? QString::number(f.failStage) : QStringLiteral("—"))
            << " | " << Cell(f.advice.isEmpty() ? QStringLiteral("—") : f.advice.join(QStringLiteral(" / "))) << " | " << Cell(unit)
            << " | " << Cell(recovery) << " |\n";
        out.flush();
    }
    // Non-zero when any case could not run or its recovery did not end OK.
    return broken == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    g_clock.start();
    // Without a platform chosen, the offscreen one is used, so the windows need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vx5bench"));
    QApplication::setWindowIcon(vx5::AppIcon());
    vx5::InstallFontSubstitutions();
    // A window closing between runs then does not end the application.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times whole updates against vx5sim (a separate process)."));
    parser.addHelpOption();
    const QCommandLineOption simOpt(QStringLiteral("sim"), QStringLiteral("vx5sim program."), QStringLiteral("path"),
                                    QStringLiteral(VX5BENCH_SIM_PATH));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("Serial-timed runs (default 3)."), QStringLiteral("n"),
                                     QString::number(kDefaultTimedRuns));
    const QCommandLineOption instantOpt(QStringLiteral("instant-runs"), QStringLiteral("Runs without serial timing (default 3)."),
                                        QStringLiteral("n"), QString::number(kDefaultInstantRuns));
    const QCommandLineOption fastOpt(QStringLiteral("fast-runs"),
                                     QStringLiteral("Fast-mode runs with a remembered speed, after one without (default 3; 0: none)."),
                                     QStringLiteral("n"), QString::number(kDefaultFastRuns));
    const QCommandLineOption gwOpt(QStringLiteral("gateway-speed"), QStringLiteral("Gateway speed at start (default 9600)."),
                                   QStringLiteral("bps"), QString::number(kDefaultGatewayBps));
    const QCommandLineOption mdOpt(QStringLiteral("markdown"), QStringLiteral("Replace the generated section of this file."),
                                   QStringLiteral("file"));
    const QCommandLineOption plotOpt(QStringLiteral("plot"), QStringLiteral("PNG of pages against time (median timed run)."),
                                     QStringLiteral("file"));
    const QCommandLineOption keepOpt(QStringLiteral("keep-transcripts"), QStringLiteral("Copy each run's vx5sim transcript here."),
                                     QStringLiteral("dir"));
    const QCommandLineOption soakOpt(QStringLiteral("soak"),
                                     QStringLiteral("Instead of the benchmark: n updates in a row in one window; VmRSS, descriptors and heap after each."),
                                     QStringLiteral("n"));
    const QCommandLineOption faultsOpt(QStringLiteral("fault-matrix"),
                                       QStringLiteral("Instead of the benchmark: every vx5sim fault against the window, and the advised recovery."));
    const QCommandLineOption hostileOpt(QStringLiteral("hostile"),
                                        QStringLiteral("Instead of the benchmark: hostile peers on the data and Telnet ports against the window."));
    const QCommandLineOption batchOpt(QStringLiteral("batch"),
                                      QStringLiteral("Instead of the benchmark: the batch window against the command line's fleet, "
                                                     "--units units each, --runs turns (default 3)."));
    const QCommandLineOption unitsOpt(QStringLiteral("units"), QStringLiteral("Units at once with --batch (default 16)."),
                                      QStringLiteral("n"), QStringLiteral("16"));
    const QCommandLineOption cliOpt(QStringLiteral("cli"), QStringLiteral("vx5update-cli program, for --batch."), QStringLiteral("path"),
                                    QStringLiteral(VX5BENCH_CLI_PATH));
    parser.addOptions({simOpt, runsOpt, instantOpt, fastOpt, gwOpt, mdOpt, plotOpt, keepOpt, soakOpt, faultsOpt, hostileOpt,
                       batchOpt, unitsOpt, cliOpt});
    parser.process(app);

    Options opt;
    opt.simPath = parser.value(simOpt);
    // Counts that are negative or not numbers (toInt gives 0) become 0 runs.
    opt.timedRuns = qMax(0, parser.value(runsOpt).toInt());
    opt.instantRuns = qMax(0, parser.value(instantOpt).toInt());
    opt.fastRuns = qMax(0, parser.value(fastOpt).toInt());
    opt.gatewayBps = parser.value(gwOpt).toInt();
    opt.markdown = parser.value(mdOpt);
    opt.plot = parser.value(plotOpt);
    opt.keepDir = parser.value(keepOpt);
    // Exit code 2 for a missing simulator; 1 for missing resources and for failed runs.
    if (opt.simPath.isEmpty() || !QFileInfo(opt.simPath).isExecutable()) {
        std::fprintf(stderr, "vx5bench: vx5sim not found (%s); give --sim\n", qPrintable(opt.simPath));
        return 2;
    }
    const QString problem = vx5::CheckResources();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "vx5bench: %s\n", qPrintable(problem));
        return 1;
    }
    if (!opt.keepDir.isEmpty())
        QDir().mkpath(opt.keepDir);
    const QByteArray image = vx5::LoadResource(vx5::kImageResource);

    QTextStream out(stdout);
    // The alternative modes exclude each other; when several are given, the first in this order
    // wins.
    if (parser.isSet(soakOpt))
        return Soak(opt, qMax(1, parser.value(soakOpt).toInt()), image, out);
    if (parser.isSet(faultsOpt))
        return FaultMatrix(opt, image, out);
    if (parser.isSet(hostileOpt))
        return HostilePeers(opt, image, out);
    if (parser.isSet(batchOpt)) {
        BatchOptions batch;
        batch.cliPath = parser.value(cliOpt);
        batch.units = qMax(1, parser.value(unitsOpt).toInt());
        // --runs doubles as the number of batch turns, with at least one.
        batch.turns = qMax(1, opt.timedRuns);
        batch.markdown = opt.markdown;
        return BatchBench(opt, batch, out);
    }
    // The sampler runs only for the benchmark proper; the other modes return before this.
    g_sampler.Start();
    QVector<RunResult> timed, instant, fastFirst, fast;
    bool failed = false;
    // Runs count updates in a row. Failed ones set failed and stay out of into, so tables and
    // medians use OK runs only.
    auto run = [&](const RunMode& mode, int count, QVector<RunResult>& into) {
        for (int i = 0; i < count; ++i) {
            QString file = QStringLiteral("%1-%2.jsonl").arg(mode.name).arg(i + 1);
            // Spaces become dashes: "fast, first" run 1 is kept as "fast,-first-1.jsonl".
            file.replace(QLatin1Char(' '), QLatin1Char('-'));
            const QString keep = opt.keepDir.isEmpty() ? QString() : QDir(opt.keepDir).filePath(file);
            const RunResult r = RunOnce(opt, mode, image, keep);
            out << RunLine(i, r) << '\n';
            if (!r.simSummary.isEmpty())
                out << "  " << r.simSummary << '\n';
            out.flush();
            if (r.ok)
                into.push_back(r);
            else
                failed = true;
        }
    };
    RunMode instantMode;
    instantMode.name = QStringLiteral("instant");
    RunMode timedMode;
    timedMode.name = QStringLiteral("timed");
    timedMode.timed = true;
    // Instant runs come first, then the serial-timed ones, each with its own simulator.
    run(instantMode, opt.instantRuns, instant);
    run(timedMode, opt.timedRuns, timed);
    if (opt.fastRuns > 0) {
        // One state file and one gateway address for the whole set: the first run
        // finds nothing kept, and each later one finds what the run before kept.
        QTemporaryDir state;
        RunMode fastMode;
        fastMode.name = QStringLiteral("fast, first");
        fastMode.timed = true;
        fastMode.fast = true;
        fastMode.stateFile = state.filePath(QStringLiteral("speeds.json"));
        fastMode.dataPort = FreePort();
        // The first fast run finds nothing remembered; the runs after it share its state file and
        // data port.
        run(fastMode, 1, fastFirst);
        fastMode.name = QStringLiteral("fast");
        run(fastMode, opt.fastRuns, fast);
    }
    g_sampler.Stop();

    // ru_maxrss covers the whole process over every run, unlike the per-run peaks that are reset
    // before each run.
    const Usage all = GetUsage();
    const QString report = Report(opt, timed, instant, fastFirst, fast) +
                           QStringLiteral("\nWhole benchmark process: peak RSS (ru_maxrss) %1 MB.\n").arg(Num(double(all.maxRssKb) / 1024, 1));
    out << '\n' << report << '\n';
    out.flush();

    if (!opt.plot.isEmpty() && !timed.isEmpty()) {
        // A sorted copy: the plotted run is the one at index size / 2, so with four runs the third
        // fastest write is drawn.
        QVector<RunResult> byWrite = timed;
        std::sort(byWrite.begin(), byWrite.end(), [](const RunResult& a, const RunResult& b) { return a.write < b.write; });
        const RunResult& median = byWrite[byWrite.size() / 2];
        if (DrawPlot(median, opt.plot))
            out << "plot: " << opt.plot << '\n';
        else
            failed = true;
    }
    // The section holds the report plus each OK run's line, grouped by mode in a code block.
    if (!opt.markdown.isEmpty()) {
        QStringList lines;
        lines << report;
        lines << QStringLiteral("Each run as printed:");
        lines << QString();
        lines << QStringLiteral("```");
        for (int i = 0; i < instant.size(); ++i)
            lines << RunLine(i, instant[i]);
        for (int i = 0; i < timed.size(); ++i)
            lines << RunLine(i, timed[i]);
        for (int i = 0; i < fastFirst.size(); ++i)
            lines << RunLine(i, fastFirst[i]);
        for (int i = 0; i < fast.size(); ++i)
            lines << RunLine(i, fast[i]);
        lines << QStringLiteral("```");
        if (!WriteMarkdown(opt.markdown, lines.join(QLatin1Char('\n'))))
            failed = true;
    }
    // 1 when any run failed, the plot or the markdown could not be written; otherwise 0.
    return failed ? 1 : 0;
}
