// What the benchmark's modes share: the operator robot, the simulator process,
// the clock and the memory figures of this process.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace vx5bench {

// The R/W at its normal speed and the gateway's speed at start, as the benchmark sets them up.
constexpr int kRwNormalBps = 38400;
constexpr int kDefaultGatewayBps = 9600;
constexpr int kDefaultTimedRuns = 3;
constexpr int kDefaultInstantRuns = 3;
constexpr int kDefaultFastRuns = 3; // after the first fast run, which has nothing remembered
constexpr int kSimStartTimeoutMs = 10000;
constexpr int kSimStopTimeoutMs = 10000;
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

// The operator, event-driven: answers each dialog when it is shown and notes the
// verdict the moment its button becomes usable. No polling timer, so the robot
// adds nothing to the tool's CPU while the tool waits.
class Robot : public QObject {
public:
    quint16 dataPort = 0;
    bool rewrite = false; // tick the rewrite mode in the settings first
    QStringList boxes;
    QString verdict;
    double verdictMs = -1;
    Usage verdictUsage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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
// Starts vx5sim on free loopback ports; fills the ports from its start line.
bool StartSim(QProcess& proc, const Options& opt, const RunMode& mode, const QString& transcript, quint16& dataPort,
              quint16& telnetPort, QString* why, const QStringList& extra = {});
// Stops it; what it printed on its way out (its summary line).
QString StopSim(QProcess& proc);

QString Num(double v, int decimals);
// The machine, the OS, Qt and the time, for the first line of every report.
QString MachineText();
// Text for a markdown table cell.
QString Cell(QString text);

} // namespace vx5bench
