// What the benchmark's modes share: the operator robot, the simulator process,
// the clock and the memory figures of this process.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "support/OperatorRobot.h"
#include "support/SimProcess.h"

namespace vx5bench {

// The R/W at its normal speed and the gateway's speed at start, as the benchmark sets them up.
constexpr int kRwNormalBps = 38400;
constexpr int kDefaultGatewayBps = 9600;
constexpr int kDefaultTimedRuns = 3;
constexpr int kDefaultInstantRuns = 3;
constexpr int kDefaultFastRuns = 3; // after the first fast run, which has nothing remembered
constexpr double kGoalRssMb = 60.0; // peak resident memory of the process that hosts the tool

extern QElapsedTimer g_clock; // CLOCK_MONOTONIC, started first thing; also read by the sampler thread
double NowMs();

struct Usage {
    double userMs = 0;
    double sysMs = 0;
    long maxRssKb = 0;
};
Usage GetUsage();

// The text after the colon on the first line of a /proc file that starts with key;
// empty if there is none.
QString ProcField(const QString& path, const QByteArray& key);
// A "N kB" field of a /proc file, in kB; 0 if unknown.
long ProcKb(const QString& path, const QByteArray& key);
// Peak resident set since the last reset (VmHWM), in kB; 0 if unknown.
long ReadVmHwmKb();
// Lets each run report its own peak: the kernel resets VmHWM to the current RSS.
bool ResetPeakRss();

// The operator robot of the test kit, plus the moment the first verdict showed
// and this process's CPU by then, for the figures.
class Robot : public vx5::test::OperatorRobot {
public:
    explicit Robot(quint16 dataPort);
    QString Verdict() const { return verdicts.value(0); }
    // For the next run in the same window.
    void Reset();

    double verdictMs = -1;
    Usage verdictUsage;
};

// A run's outer bound. When it expires, onExpiry takes the peers away (every wait
// of the tool then ends at its own time limit, so the run still ends), and
// Expired() tells the run afterwards.
class Watchdog {
public:
    explicit Watchdog(std::function<void()> onExpiry)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, onExpiry = std::move(onExpiry)] {
            expired_ = true;
            onExpiry();
        });
    }
    void Start(int ms) { timer_.start(ms); }
    void Stop() { timer_.stop(); }
    bool Expired() const { return expired_; }

private:
    QTimer timer_;
    bool expired_ = false;
};

struct Options {
    QString simPath;
    int gatewayBps = kDefaultGatewayBps;
    int timedRuns = kDefaultTimedRuns;
    int instantRuns = kDefaultInstantRuns;
    int fastRuns = kDefaultFastRuns;
    QString markdown; // file whose generated section is replaced
    QString plot;     // PNG of pages against time
    QString keepDir;  // keep transcripts here
};

// The three kinds of run. Fast runs are serial-timed, with the boot loader at
// 115200 and the speeds kept in one state file for all of them; the simulator
// keeps one data port, as the speed is kept per gateway address.
struct RunMode {
    QString name;
    bool timed = false;
    bool fast = false;
    QString stateFile;  // fast only
    quint16 dataPort = 0; // 0: any free port
};

// A loopback port that was free a moment ago, for a simulator that must keep
// its address from run to run.
quint16 FreePort();
// Starts vx5sim (opt.simPath) for a run of this mode: loopback, any free Telnet
// port, the mode's data port. False, with *why, when it does not listen.
bool StartSim(vx5::test::SimProcess& sim, const Options& opt, const RunMode& mode, const QString& transcript, QString* why,
              const QStringList& extra = {});

QString Num(double v, int decimals);
// The machine, the OS, Qt and the time, for the first line of every report.
QString MachineText();
// Text for a markdown table cell.
QString Cell(QString text);
// Replaces what lies between the markers begin and end in the file at path with
// section (the markers kept); without them, appends the markers and section.
bool WriteMarkedSection(const QString& path, const QString& begin, const QString& end, const QString& section);

} // namespace vx5bench
