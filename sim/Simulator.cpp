// The simulator: the gateway's data bridge and serial line, its Telnet server, the
// R/W behind it, the flash file, counters and the transcript.
#include "sim/Simulator.h"

#include "sim/RwDevice.h"
#include "sim/TelnetGateway.h"
#include "sim/Transcript.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

// Messages below warning level stay off unless the category is enabled.
Q_LOGGING_CATEGORY(lcSim, "vx5.sim", QtWarningMsg)

namespace vx5sim {

namespace {
// Beyond the active client up to four connections wait in order; further ones are refused at once.
constexpr int kMaxQueuedClients = 4;        // data clients waiting for the one being served
// Each byte record stops growing at 64 MiB.
constexpr int kMaxRecord = 64 * 1024 * 1024; // cap of each byte record
constexpr int kMaxTelnetLines = 100000;
constexpr int kMaxTelnetSessions = 16;       // more at once are closed at once
constexpr int kFlashSaveDelayMs = 300;      // changes are saved in batches
// At 9600 bps one byte takes 10 × 1,000,000,000 / 9600 = 1,041,666 ns; at 115200 about 86,805 ns.
constexpr int kBitsPerByte = 10;            // start bit, 8 data bits, stop bit

// All or nothing: a chunk that would pass the cap is dropped whole, while a later smaller one may
// still fit.
void appendCapped(QByteArray& record, const QByteArray& bytes)
{
    if (record.size() + bytes.size() <= kMaxRecord)
        record.append(bytes);
}

QString stateName(Simulator::RwState s)
{
    return s == Simulator::RwState::Normal ? QStringLiteral("normal") : QStringLiteral("boot-loader");
}

// Wakes the serial line when its next byte is due. A byte at 57600 bps takes
// 174 us; a millisecond timer would hold each short exchange (a status request
// and its answer) for a whole millisecond or more, so the line would run slower
// than the speed it stands for. On Linux a timerfd gives nanosecond deadlines on
// the same event loop; elsewhere the millisecond timer remains.
class LineTimer {
public:
    // The lambdas capture this, so the object must stay where it is, which is why copying is
    // deleted.
    explicit LineTimer(QObject* context, std::function<void()> onDue) : onDue_(std::move(onDue))
    {
        // The fallback stays configured, since start() and stop() use it whenever fd_ is negative.
        fallback_.setSingleShot(true);
        fallback_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&fallback_, &QTimer::timeout, context, [this] { onDue_(); });
#ifdef Q_OS_LINUX
        // Non-blocking, so a read with nothing due returns at once instead of stalling the event
        // loop; the monotonic clock ignores wall-clock changes.
        fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, context, [this] {
                quint64 expirations = 0;
                // A read yields the expiration count in 8 bytes; a short or failed read runs
                // nothing.
                if (::read(fd_, &expirations, sizeof expirations) == qint64(sizeof expirations))
                    onDue_();
            });
        }
#endif
    }
    ~LineTimer()
    {
#ifdef Q_OS_LINUX
        // The notifier goes before the descriptor is closed, so it never watches a closed
        // descriptor.
        notifier_.reset();
        if (fd_ >= 0)
            ::close(fd_);
#endif
    }
    LineTimer(const LineTimer&) = delete;
    LineTimer& operator=(const LineTimer&) = delete;

    // Fires once after waitNs (at once if not positive), replacing any earlier deadline.
    void start(qint64 waitNs)
    {
#ifdef Q_OS_LINUX
        if (fd_ >= 0) {
            constexpr qint64 kNsPerSec = 1000000000;
            // Flags 0 make the time relative and the zero interval makes it one-shot;
            // 1,500,000,000 ns becomes 1 s plus 500,000,000 ns.
            const qint64 ns = qMax<qint64>(1, waitNs); // 0 would disarm it
            itimerspec spec{};
            spec.it_value.tv_sec = time_t(ns / kNsPerSec);
            spec.it_value.tv_nsec = long(ns % kNsPerSec);
            timerfd_settime(fd_, 0, &spec, nullptr);
            return;
        }
#endif
        constexpr qint64 kNsPerMs = 1000000;
        // Rounds up to whole milliseconds, so 174,000 ns waits 1 ms and a byte is never handed
        // over early.
        fallback_.start(waitNs <= 0 ? 0 : int((waitNs + kNsPerMs - 1) / kNsPerMs));
    }
    void stop()
    {
#ifdef Q_OS_LINUX
        if (fd_ >= 0) {
            // An all-zero time disarms the timerfd.
            const itimerspec off{};
            timerfd_settime(fd_, 0, &off, nullptr);
            return;
        }
#endif
        fallback_.stop();
    }

private:
    std::function<void()> onDue_;
    QTimer fallback_;
#ifdef Q_OS_LINUX
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
#endif
};
} // namespace

// Takes the R/W's bytes and events as RwListener and the Telnet sessions' lines and speed requests
// as TelnetHost; the R/W calls back synchronously from inside rw.receive.
class SimulatorPrivate final : public RwListener, public TelnetHost {
public:
    // One byte on the wire: the speed it was sent at and the clock time by which its last bit has
    // arrived.
    struct LineByte {
        quint8 byte;
        int speed;
        qint64 dueNs;
    };

    // cfg is declared before rw, so it is built first and rw keeps a reference to this copy;
    // changes through Simulator::config() reach the R/W at once.
    SimulatorPrivate(Simulator* owner, const Config& c)
        : q(owner), cfg(c), rw(cfg, *this), lineTimer(owner, [this] { onLineTimer(); })
    {
        clock.start();
        saveTimer.setSingleShot(true);
        QObject::connect(&saveTimer, &QTimer::timeout, q, [this] { saveFlash(); });
    }

    Simulator* q;
    Config cfg;
    RwDevice rw;
    Transcript transcript;
    QElapsedTimer clock;

    bool running = false;
    // Replaced from the configuration by the constructor and again by start().
    int gatewaySpeed = 9600;
    QTcpServer dataServer;
    QTcpServer telnetServer;
    // QPointer turns null when the socket is deleted, so checks on client stay valid after
    // deleteLater runs.
    QPointer<QTcpSocket> client;
    QList<QPointer<QTcpSocket>> waiting;
    QList<QPointer<TelnetSession>> sessions;
    bool discardClient = false; // the link-drop fault struck: this client's bytes go nowhere
    // Set by a DropLink event while the R/W handles a byte; the code that fed that byte acts on it
    // through performDrop.
    bool dropPending = false;

    // The serial line with --serial-timing: bytes in flight, each due at its own time.
    std::deque<LineByte> toRw, toPc;
    // Clock times at which each direction finishes its last queued byte; the next byte starts no
    // earlier.
    qint64 toRwFreeNs = 0, toPcFreeNs = 0;
    LineTimer lineTimer;
    // Non-zero seed, since an xorshift state of zero stays zero.
    quint32 noiseState = 0x2545F491u;

    bool flashDirty = false;
    QTimer saveTimer;

    Counters counters;
    QStringList telnetLines;
    QByteArray bridgeReceived, bridgeSent, rwReceived;

    // ---- transcript ----
    void log(const QString& name, const QJsonObject& fields = QJsonObject())
    {
        // Each transcript entry carries the gateway speed and the R/W's state and speed at that
        // moment.
        transcript.write(name, gatewaySpeed, stateName(rw.state()), rw.speed(), fields);
    }

    // ---- gateway speed ----
    void setGatewaySpeed(int bps)
    {
        // Only real changes are logged and signalled; the value itself is not checked here.
        if (bps == gatewaySpeed)
            return;
        gatewaySpeed = bps;
        log(QStringLiteral("gateway-speed"), QJsonObject{{QStringLiteral("bps"), bps}});
        Q_EMIT q->speedChanged(bps);
    }

    // ---- data bridge ----
    void onNewDataConnection()
    {
        while (dataServer.hasPendingConnections()) {
            QTcpSocket* s = dataServer.nextPendingConnection();
            if (!s)
                break;
            s->setParent(q);
            if (!client) {
                activate(s);
                continue;
            }
            // Dead entries are pruned first so they do not count against the queue limit.
            waiting.removeAll(QPointer<QTcpSocket>());
            if (waiting.size() < kMaxQueuedClients) {
                waiting.append(s);
                // While queued, a socket has only this handler; activate() removes it before
                // wiring the live ones.
                QObject::connect(s, &QTcpSocket::disconnected, q, [this, s] {
                    waiting.removeAll(QPointer<QTcpSocket>(s));
                    log(QStringLiteral("bridge-queued-gone"));
                    s->deleteLater();
                });
                log(QStringLiteral("bridge-queued"), QJsonObject{{QStringLiteral("peer"), peerOf(s)}});
            } else {
                ++counters.bridgeRejected;
                log(QStringLiteral("bridge-rejected"), QJsonObject{{QStringLiteral("peer"), peerOf(s)}});
                s->abort();
                s->deleteLater();
            }
        }
    }

    static QString peerOf(QTcpSocket* s)
    {
        return QStringLiteral("%1:%2").arg(s->peerAddress().toString()).arg(s->peerPort());
    }

    void activate(QTcpSocket* s)
    {
        // Removes every connection from s to q, including the queued-socket handler, so a later
        // disconnect runs onBridgeClosed only.
        QObject::disconnect(s, nullptr, q, nullptr);
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1); // a serial line does not wait to fill packets
        client = s;
        discardClient = false;
        ++counters.bridgeConnections;
        QObject::connect(s, &QTcpSocket::readyRead, q, [this, s] { onBridgeRead(s); });
        QObject::connect(s, &QTcpSocket::disconnected, q, [this, s] { onBridgeClosed(s); });
        log(QStringLiteral("bridge-open"), QJsonObject{{QStringLiteral("peer"), peerOf(s)}});
        Q_EMIT q->dataClientConnected();
        // Bytes that arrived while the socket waited had their readyRead go unanswered, so they
        // are read now.
        if (s->bytesAvailable() > 0)
            onBridgeRead(s);
        // A socket that closed while queued is released at once, which moves on to the next
        // waiting one.
        if (s->state() != QAbstractSocket::ConnectedState)
            onBridgeClosed(s);
    }

    void onBridgeClosed(QTcpSocket* s)
    {
        // Signals from a socket that is no longer the client are ignored.
        if (client != s)
            return;
        client = nullptr;
        discardClient = false;
        // Bytes still in toRw stay and still reach the R/W.
        toPc.clear(); // nobody to hand them to
        log(QStringLiteral("bridge-close"));
        s->deleteLater();
        Q_EMIT q->dataClientDisconnected();
        // Entries that are gone or no longer connected are discarded until a connected one is
        // found.
        while (!waiting.isEmpty()) {
            QPointer<QTcpSocket> next = waiting.takeFirst();
            if (next && next->state() == QAbstractSocket::ConnectedState) {
                activate(next);
                break;
            }
            if (next)
                next->deleteLater();
        }
    }

    void onBridgeRead(QTcpSocket* s)
    {
        if (client != s)
            return;
        // Data is read even when discarded, so the socket buffer keeps draining after a link drop.
        const QByteArray data = s->readAll();
        if (data.isEmpty() || discardClient)
            return;
        counters.pcBytes += data.size();
        appendCapped(bridgeReceived, data);
        log(QStringLiteral("pc"), QJsonObject{{QStringLiteral("bytes"), Transcript::hex(data)}});
        // With serial timing the bytes wait on the line at the current gateway speed; otherwise
        // each crosses, or is lost, at once.
        if (cfg.serialTiming)
            enqueue(toRw, toRwFreeNs, data, gatewaySpeed);
        else
            crossToRw(data, gatewaySpeed);
        // In the immediate path the R/W may have raised a drop while handling these bytes.
        if (dropPending)
            performDrop();
    }

    void performDrop()
    {
        dropPending = false;
        // Bytes still heading for the R/W are thrown away, so none of the dropped page reaches it.
        toRw.clear();
        if (!client)
            return;
        discardClient = true;
        QPointer<QTcpSocket> victim = client;
        // The abort runs from the event loop after the current handler returns; the QPointer skips
        // it if the socket is already gone.
        QTimer::singleShot(0, q, [victim] {
            if (victim)
                victim->abort();
        });
    }

    void writeToPc(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        // Without a live client, or after a drop, bytes for the PC are only logged.
        if (!client || discardClient) {
            log(QStringLiteral("no-client"), QJsonObject{{QStringLiteral("bytes"), Transcript::hex(bytes)}});
            return;
        }
        counters.toPcBytes += bytes.size();
        appendCapped(bridgeSent, bytes);
        client->write(bytes);
    }

    QByteArray noise(int count)
    {
        QByteArray n;
        for (int i = 0; i < count; ++i) {
            // Xorshift with shifts 13, 17 and 5; each step gives the low byte of the state.
            noiseState ^= noiseState << 13;
            noiseState ^= noiseState >> 17;
            noiseState ^= noiseState << 5;
            n.append(char(noiseState & 0xFF));
        }
        return n;
    }

    // Bytes that met a speed mismatch: lost, or with --garble a few noise bytes to the PC.
    void mismatch(const QByteArray& bytes, const char* direction, int sentAt, int heardAt)
    {
        if (bytes.isEmpty())
            return;
        counters.lostBytes += bytes.size();
        QJsonObject f{{QStringLiteral("dir"), QLatin1String(direction)},
                      {QStringLiteral("bytes"), Transcript::hex(bytes)},
                      {QStringLiteral("sentBps"), sentAt},
                      {QStringLiteral("heardBps"), heardAt}};
        if (cfg.garble) {
            // One noise byte per two lost bytes, rounded up: 5 lost give 3, 1 gives 1; the noise
            // goes to the PC whichever way the lost bytes were heading.
            const QByteArray n = noise(int((bytes.size() + 1) / 2));
            counters.noiseBytes += n.size();
            f.insert(QStringLiteral("noise"), Transcript::hex(n));
            log(QStringLiteral("garbled"), f);
            writeToPc(n);
        } else {
            log(QStringLiteral("lost"), f);
        }
    }

    // PC -> R/W: each byte crosses only if the R/W listens at the speed it was sent at.
    void crossToRw(const QByteArray& bytes, int speed)
    {
        QByteArray crossed, lost;
        for (int i = 0; i < bytes.size(); ++i) {
            // Once a drop is pending the rest of the chunk is neither delivered nor counted as
            // lost.
            if (dropPending)
                break;
            const quint8 b = quint8(bytes[i]);
            // rw.speed() is read for every byte because a byte just delivered can change it: at
            // 9600 a chunk B4 00 delivers B4, the R/W moves to 115200, and the 00 is lost.
            if (speed == rw.speed()) {
                // A run of lost bytes is logged when it ends, keeping the transcript in line
                // order.
                if (!lost.isEmpty()) {
                    mismatch(lost, "to-rw", speed, rw.speed());
                    lost.clear();
                }
                crossed.append(char(b));
                ++counters.toRwBytes;
                // Capped byte by byte, so this record fills right up to the limit.
                if (rwReceived.size() < kMaxRecord)
                    rwReceived.append(char(b));
                rw.receive(b);
            } else {
                lost.append(char(b));
            }
        }
        mismatch(lost, "to-rw", speed, rw.speed());
        if (!crossed.isEmpty())
            Q_EMIT q->bytesToRw(crossed);
    }

    // R/W -> PC: each byte crosses only if the gateway listens at the speed it was sent at.
    void crossToPc(const QByteArray& bytes, int speed)
    {
        // A run has one speed, so it crosses or is lost whole.
        if (speed == gatewaySpeed) {
            counters.fromRwBytes += bytes.size();
            log(QStringLiteral("rw"), QJsonObject{{QStringLiteral("bytes"), Transcript::hex(bytes)}});
            Q_EMIT q->bytesFromRw(bytes);
            writeToPc(bytes);
        } else {
            mismatch(bytes, "to-pc", speed, gatewaySpeed);
        }
    }

    void rwSend(const QByteArray& bytes, int speed) override
    {
        // Runs inside rw.receive, so in the immediate path the answer is written to the PC socket
        // before that call returns.
        if (cfg.serialTiming)
            enqueue(toPc, toPcFreeNs, bytes, speed);
        else
            crossToPc(bytes, speed);
    }

    // ---- serial timing ----
    void enqueue(std::deque<LineByte>& queue, qint64& freeNs, const QByteArray& bytes, int speed)
    {
        const qint64 now = clock.nsecsElapsed();
        // A byte starts now or when the previous one ends; three bytes at 9600 on an idle line are
        // due about 1.04, 2.08 and 3.12 ms from now.
        qint64 t = qMax(now, freeNs);
        const qint64 perByte = qint64(kBitsPerByte) * 1000000000LL / qMax(1, speed);
        for (char c : bytes) {
            t += perByte;
            queue.push_back(LineByte{quint8(c), speed, t});
        }
        // The end of the last byte is kept so the next enqueue continues after it.
        freeNs = t;
        scheduleLine();
    }

    void scheduleLine()
    {
        qint64 next = -1;
        if (!toRw.empty())
            next = toRw.front().dueNs;
        if (!toPc.empty() && (next < 0 || toPc.front().dueNs < next))
            next = toPc.front().dueNs;
        // Both queues are empty, so the timer is disarmed.
        if (next < 0) {
            lineTimer.stop();
            return;
        }
        // The earliest byte of either direction decides; every call re-arms.
        lineTimer.start(next - clock.nsecsElapsed());
    }

    static void takeDue(std::deque<LineByte>& queue, qint64 now, QList<QPair<QByteArray, int>>& runs)
    {
        // Each queue is ordered by dueNs, because times only increase, so taking from the front
        // while due keeps line order.
        while (!queue.empty() && queue.front().dueNs <= now) {
            const LineByte lb = queue.front();
            queue.pop_front();
            // Consecutive bytes at one speed form one run; due bytes at 9600, 9600, 115200 give
            // two runs.
            if (runs.isEmpty() || runs.last().second != lb.speed)
                runs.append(qMakePair(QByteArray(), lb.speed));
            runs.last().first.append(char(lb.byte));
        }
    }

    void onLineTimer()
    {
        const qint64 now = clock.nsecsElapsed();
        QList<QPair<QByteArray, int>> toRwRuns, toPcRuns;
        takeDue(toRw, now, toRwRuns);
        takeDue(toPc, now, toPcRuns);
        // To-PC runs go first; answers the R/W makes to the to-R/W runs are enqueued and wait for
        // their own due time.
        for (const auto& run : toPcRuns)
            crossToPc(run.first, run.second);
        for (const auto& run : toRwRuns) {
            crossToRw(run.first, run.second);
            // On a drop the remaining runs are abandoned and performDrop clears what is left in
            // toRw.
            if (dropPending) {
                performDrop();
                break;
            }
        }
        scheduleLine();
    }

    // ---- R/W events ----
    void rwEvent(const RwEvent& e) override
    {
        QJsonObject f;
        // The detail, when present, goes into each entry built from f.
        if (!e.detail.isEmpty())
            f.insert(QStringLiteral("detail"), e.detail);
        switch (e.kind) {
        case RwEvent::StateChanged:
            log(QStringLiteral("rw-state"), QJsonObject{{QStringLiteral("state"), stateName(rw.state())}, {QStringLiteral("bps"), e.value}});
            Q_EMIT q->rwStateChanged(rw.state());
            break;
        case RwEvent::SpeedChanged:
            log(QStringLiteral("rw-speed"), QJsonObject{{QStringLiteral("bps"), e.value}});
            Q_EMIT q->rwSpeedChanged(e.value);
            break;
        case RwEvent::Frame:
            if (e.ok)
                ++counters.frames;
            // The value is the frame's command byte, shown as its character.
            f.insert(QStringLiteral("command"), QString(QChar(e.value)));
            f.insert(QStringLiteral("answered"), e.ok);
            log(QStringLiteral("frame"), f);
            break;
        case RwEvent::BadSum:
            ++counters.badSumFrames;
            log(QStringLiteral("frame-bad-sum"), f);
            break;
        case RwEvent::ProgramMode:
            if (e.ok)
                ++counters.programModeEntries;
            f.insert(QStringLiteral("accepted"), e.ok);
            log(QStringLiteral("program-mode"), f);
            Q_EMIT q->programModeRequested(e.ok);
            break;
        case RwEvent::Sync:
            ++counters.syncs;
            log(QStringLiteral("sync"));
            Q_EMIT q->synced();
            break;
        case RwEvent::Baud:
            f.insert(QStringLiteral("command"), Transcript::hexWord(e.value, 2));
            log(QStringLiteral("baud"), f);
            break;
        case RwEvent::IdCheck:
            f.insert(QStringLiteral("accepted"), e.ok);
            log(QStringLiteral("id"), f);
            Q_EMIT q->idChecked(e.ok);
            break;
        case RwEvent::Status:
            f.insert(QStringLiteral("srd1"), Transcript::hexWord(e.value & 0xFF, 2));
            f.insert(QStringLiteral("srd2"), Transcript::hexWord((e.value >> 8) & 0xFF, 2));
            log(QStringLiteral("status"), f);
            break;
        case RwEvent::ClearStatus:
            log(QStringLiteral("clear-status"));
            break;
        case RwEvent::LockBit:
            log(QStringLiteral("lock-bit"));
            break;
        case RwEvent::Erase:
            ++counters.erases;
            f.insert(QStringLiteral("ok"), e.ok);
            log(QStringLiteral("erase"), f);
            // Erases, pages and restarts change the flash or the write state, so each schedules a
            // save, failed ones included.
            markFlashDirty();
            Q_EMIT q->erased(e.ok);
            break;
        case RwEvent::Page:
            if (e.ok)
                ++counters.pagesProgrammed;
            else
                ++counters.programErrors;
            f.insert(QStringLiteral("page"), Transcript::hexWord(e.value, 3));
            f.insert(QStringLiteral("ok"), e.ok);
            log(QStringLiteral("page"), f);
            markFlashDirty();
            Q_EMIT q->pageProgrammed(e.value, e.ok);
            break;
        case RwEvent::Crc:
            ++counters.crcRequests;
            f.insert(QStringLiteral("crc"), Transcript::hexWord(e.value, 4));
            log(QStringLiteral("crc"), f);
            Q_EMIT q->crcReported(quint16(e.value));
            break;
        case RwEvent::Restart:
            ++counters.restarts;
            log(QStringLiteral("restart"));
            markFlashDirty();
            Q_EMIT q->restarted();
            break;
        case RwEvent::DropLink:
            f.insert(QStringLiteral("page"), Transcript::hexWord(e.value, 3));
            log(QStringLiteral("link-drop"), f);
            // Only flagged here; the drop happens when control returns to crossToRw, onBridgeRead
            // or onLineTimer.
            dropPending = true;
            break;
        case RwEvent::Ignored:
            f.insert(QStringLiteral("byte"), Transcript::hexWord(e.value, 2));
            log(QStringLiteral("ignored"), f);
            break;
        }
    }

    // ---- Telnet ----
    const Config& telnetConfig() const override { return cfg; }

    void telnetLine(const QString& line, bool password) override
    {
        ++counters.telnetLines;
        // Only the first 100000 lines are kept while the count goes on; password lines are kept
        // here too, only the transcript leaves their text out.
        if (telnetLines.size() < kMaxTelnetLines)
            telnetLines.append(line);
        QJsonObject f;
        if (password)
            f.insert(QStringLiteral("password"), true); // the text stays out of the file
        else
            f.insert(QStringLiteral("line"), line);
        log(QStringLiteral("telnet-line"), f);
        Q_EMIT q->telnetLineReceived(line);
    }

    void telnetSetSpeed(int bps) override
    {
        // Counted on every request, even when the speed stays the same.
        ++counters.speedChanges;
        setGatewaySpeed(bps);
    }

    void telnetEvent(const QString& name, const QJsonObject& fields) override { log(name, fields); }

    void onNewTelnetConnection()
    {
        while (telnetServer.hasPendingConnections()) {
            QTcpSocket* s = telnetServer.nextPendingConnection();
            if (!s)
                break;
            // Finished sessions leave null entries, pruned before counting.
            sessions.removeAll(QPointer<TelnetSession>());
            if (sessions.size() >= kMaxTelnetSessions) {
                log(QStringLiteral("telnet-rejected"), QJsonObject{{QStringLiteral("peer"), peerOf(s)}});
                s->abort();
                s->deleteLater();
                continue;
            }
            ++counters.telnetConnections;
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            log(QStringLiteral("telnet-open"), QJsonObject{{QStringLiteral("peer"), peerOf(s)}});
            // The session's finished signal removes it from the list and deletes it.
            auto* session = new TelnetSession(s, *this, q);
            sessions.append(session);
            QObject::connect(session, &TelnetSession::finished, q, [this](TelnetSession* done) {
                sessions.removeAll(QPointer<TelnetSession>(done));
                log(QStringLiteral("telnet-close"));
                done->deleteLater();
                Q_EMIT q->telnetClientDisconnected();
            });
            Q_EMIT q->telnetClientConnected();
        }
    }

    // ---- flash file ----
    QString stateFile() const { return cfg.flashFile + QStringLiteral(".state"); }

    bool loadFlash(QString* error)
    {
        // No file name, or no file yet, keeps the built-in default image and is not an error.
        if (cfg.flashFile.isEmpty() || !QFileInfo::exists(cfg.flashFile))
            return true;
        QFile f(cfg.flashFile);
        if (!f.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("cannot read the flash file %1: %2").arg(cfg.flashFile, f.errorString());
            return false;
        }
        // Reading one byte past the size catches a file that is too long as well as too short.
        const QByteArray image = f.read(Simulator::kFlashSize + 1);
        if (image.size() != Simulator::kFlashSize) {
            if (error)
                *error = QStringLiteral("the flash file %1 has %2 bytes, not %3")
                             .arg(cfg.flashFile).arg(image.size()).arg(Simulator::kFlashSize);
            return false;
        }
        rw.setFlash(image);
        QFile st(stateFile());
        // The state file is optional; when missing, writeIncomplete keeps its value, and any text
        // but write-incomplete counts as complete.
        if (st.open(QIODevice::ReadOnly))
            rw.setWriteIncomplete(st.readAll().trimmed() == "write-incomplete");
        log(QStringLiteral("flash-loaded"), QJsonObject{{QStringLiteral("file"), cfg.flashFile},
                                                        {QStringLiteral("writeIncomplete"), rw.writeIncomplete()}});
        return true;
    }

    void markFlashDirty()
    {
        flashDirty = true;
        // The first change starts a 300 ms timer that later changes do not restart, so a burst of
        // page writes is saved once; when not running or without a file only the flag is set.
        if (running && !cfg.flashFile.isEmpty() && !saveTimer.isActive())
            saveTimer.start(kFlashSaveDelayMs);
    }

    void saveFlash()
    {
        saveTimer.stop();
        if (cfg.flashFile.isEmpty() || !flashDirty)
            return;
        QSaveFile f(cfg.flashFile);
        // QSaveFile replaces the target only on commit, so a failed save leaves the old file in
        // place.
        bool ok = f.open(QIODevice::WriteOnly) && f.write(rw.flash()) == rw.flash().size() && f.commit();
        QSaveFile st(stateFile());
        // The image is committed before the state file; if the state write fails, flashDirty stays
        // set and a later save writes both again.
        ok = ok && st.open(QIODevice::WriteOnly)
            && st.write(rw.writeIncomplete() ? QByteArray("write-incomplete\n") : QByteArray("complete\n")) > 0 && st.commit();
        if (!ok) {
            qCWarning(lcSim) << "cannot save the flash file" << cfg.flashFile;
            log(QStringLiteral("flash-save-failed"), QJsonObject{{QStringLiteral("file"), cfg.flashFile}});
            return;
        }
        flashDirty = false;
        log(QStringLiteral("flash-saved"), QJsonObject{{QStringLiteral("file"), cfg.flashFile}});
        Q_EMIT q->flashSaved();
    }
};

// ---- Simulator -------------------------------------------------------------------

Simulator::Simulator(const Config& config, QObject* parent)
    : QObject(parent), d(std::make_unique<SimulatorPrivate>(this, config))
{
    d->gatewaySpeed = config.gatewaySpeed;
    QObject::connect(&d->dataServer, &QTcpServer::newConnection, this, [this] { d->onNewDataConnection(); });
    QObject::connect(&d->telnetServer, &QTcpServer::newConnection, this, [this] { d->onNewTelnetConnection(); });
}

Simulator::~Simulator()
{
    stop();
}

bool Simulator::start(QString* error)
{
    // A second start does nothing and reports success.
    if (d->running)
        return true;
    const Config& c = d->cfg;
    // Each failure closes both servers and the transcript, so a later start begins clean.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        d->dataServer.close();
        d->telnetServer.close();
        d->transcript.close();
        return false;
    };
    if (!isSerialSpeed(c.gatewaySpeed))
        return fail(QStringLiteral("gateway speed %1 is not one of 9600, 19200, 38400, 57600, 115200").arg(c.gatewaySpeed));
    if (c.rwSpeed <= 0)
        return fail(QStringLiteral("R/W speed %1 is not a speed").arg(c.rwSpeed));
    // Transcript::open fills error itself, so this path returns directly.
    if (!c.transcriptFile.isEmpty() && !d->transcript.open(c.transcriptFile, error))
        return false;
    QString why;
    if (!d->loadFlash(&why))
        return fail(why);
    if (c.startInBootLoader) {
        // A R/W that waits in its boot loader after a failed write keeps waiting
        // there after a power cycle, so the flash file has to say so even when
        // nothing is written this time.
        d->rw.setWriteIncomplete(true);
        d->flashDirty = true;
    }
    d->gatewaySpeed = c.gatewaySpeed;
    // Runs after the flash and its state are loaded, so writeIncomplete decides between normal
    // firmware and the boot loader.
    d->rw.reset();
    if (!d->dataServer.listen(c.address, c.dataPort))
        return fail(QStringLiteral("cannot listen on %1:%2 (data bridge): %3")
                        .arg(c.address.toString()).arg(c.dataPort).arg(d->dataServer.errorString()));
    if (!d->telnetServer.listen(c.address, c.telnetPort))
        return fail(QStringLiteral("cannot listen on %1:%2 (Telnet): %3")
                        .arg(c.address.toString()).arg(c.telnetPort).arg(d->telnetServer.errorString()));
    d->running = true;
    d->log(QStringLiteral("start"), QJsonObject{{QStringLiteral("address"), c.address.toString()},
                                                {QStringLiteral("dataPort"), int(dataPort())},
                                                {QStringLiteral("telnetPort"), int(telnetPort())},
                                                {QStringLiteral("flashCrc"), Transcript::hexWord(d->rw.flashCrc(), 4)}});
    return true;
}

void Simulator::stop()
{
    // When not running only the transcript is closed: no save and no summary.
    if (!d->running) {
        d->transcript.close();
        return;
    }
    d->running = false;
    d->dataServer.close();
    d->telnetServer.close();
    d->lineTimer.stop();
    d->toRw.clear();
    d->toPc.clear();
    // Each socket is disconnected from this before the abort, so its finished or disconnected
    // handlers do not run during teardown.
    for (const QPointer<TelnetSession>& s : std::as_const(d->sessions)) {
        if (s) {
            QObject::disconnect(s, nullptr, this, nullptr);
            if (s->socket())
                s->socket()->abort();
            s->deleteLater();
        }
    }
    d->sessions.clear();
    for (const QPointer<QTcpSocket>& s : std::as_const(d->waiting)) {
        if (s) {
            QObject::disconnect(s, nullptr, this, nullptr);
            s->abort();
            s->deleteLater();
        }
    }
    d->waiting.clear();
    if (d->client) {
        QTcpSocket* c = d->client;
        QObject::disconnect(c, nullptr, this, nullptr);
        d->client = nullptr;
        c->abort();
        c->deleteLater();
    }
    // running is already false here; saveFlash does not check it and writes any pending change at
    // once.
    d->saveFlash();
    d->log(QStringLiteral("stop"), QJsonObject{{QStringLiteral("summary"), summary()}});
    d->transcript.close();
}

bool Simulator::isRunning() const { return d->running; }
QHostAddress Simulator::address() const { return d->cfg.address; }
// Reports the bound port while listening, so a configured port 0 shows the port the system chose.
quint16 Simulator::dataPort() const { return d->dataServer.isListening() ? d->dataServer.serverPort() : d->cfg.dataPort; }
quint16 Simulator::telnetPort() const { return d->telnetServer.isListening() ? d->telnetServer.serverPort() : d->cfg.telnetPort; }
Config& Simulator::config() { return d->cfg; }
const Config& Simulator::config() const { return d->cfg; }

QByteArray Simulator::flash() const { return d->rw.flash(); }

bool Simulator::setFlash(const QByteArray& image)
{
    // Only a full-size image is taken; anything else changes nothing.
    if (image.size() != kFlashSize)
        return false;
    d->rw.setFlash(image);
    d->log(QStringLiteral("flash-set"), QJsonObject{{QStringLiteral("flashCrc"), Transcript::hexWord(d->rw.flashCrc(), 4)}});
    d->markFlashDirty();
    return true;
}

QByteArray Simulator::defaultFlash() { return RwDevice::defaultFlash(); }
quint16 Simulator::flashCrc() const { return d->rw.flashCrc(); }
bool Simulator::writeIncomplete() const { return d->rw.writeIncomplete(); }

void Simulator::setWriteIncomplete(bool incomplete)
{
    // Marked dirty so the state file follows the flag.
    d->rw.setWriteIncomplete(incomplete);
    d->markFlashDirty();
}

int Simulator::gatewaySpeed() const { return d->gatewaySpeed; }
void Simulator::setGatewaySpeed(int bps) { d->setGatewaySpeed(bps); }
bool Simulator::hasDataClient() const { return !d->client.isNull(); }

void Simulator::dropDataClient()
{
    if (!d->client)
        return;
    d->log(QStringLiteral("link-drop"), QJsonObject{{QStringLiteral("detail"), QStringLiteral("by request")}});
    d->toRw.clear();
    // The abort emits disconnected, and onBridgeClosed then releases the client and takes the next
    // waiting one.
    d->client->abort();
}

void Simulator::closeDataClient()
{
    if (!d->client)
        return;
    d->log(QStringLiteral("link-close"), QJsonObject{{QStringLiteral("detail"), QStringLiteral("by request")}});
    d->toRw.clear();
    // Unlike dropDataClient, this lets already written bytes leave before the connection closes.
    d->client->disconnectFromHost();
}

Simulator::RwState Simulator::rwState() const { return d->rw.state(); }
int Simulator::rwSpeed() const { return d->rw.speed(); }
bool Simulator::idAccepted() const { return d->rw.idAccepted(); }
quint8 Simulator::statusByte1() const { return d->rw.srd1(); }
quint8 Simulator::statusByte2() const { return d->rw.srd2(); }
bool Simulator::busy() const { return d->rw.busy(); }

void Simulator::powerCycle()
{
    // Bytes on the wire when the power goes are lost.
    d->toRw.clear();
    d->toPc.clear();
    d->lineTimer.stop();
    ++d->counters.powerCycles;
    d->log(QStringLiteral("power-cycle"), QJsonObject{{QStringLiteral("writeIncomplete"), d->rw.writeIncomplete()}});
    // reset picks normal firmware or the boot loader from the current write state; a pending save
    // is written at once rather than after the batching delay.
    d->rw.reset();
    if (d->flashDirty)
        d->saveFlash();
    Q_EMIT poweredCycled();
}

QStringList Simulator::telnetLines() const { return d->telnetLines; }
QByteArray Simulator::bridgeReceived() const { return d->bridgeReceived; }
QByteArray Simulator::bridgeSent() const { return d->bridgeSent; }
QByteArray Simulator::rwReceived() const { return d->rwReceived; }
Counters Simulator::counters() const { return d->counters; }

void Simulator::clearCounters()
{
    // Only statistics and records are reset; flash, speeds and connections stay.
    d->counters = Counters();
    d->telnetLines.clear();
    d->bridgeReceived.clear();
    d->bridgeSent.clear();
    d->rwReceived.clear();
}

QString Simulator::summary() const
{
    const Counters& c = d->counters;
    // stop() writes this line into the transcript as its final summary.
    return QStringLiteral("vx5sim: gateway %1 bps, R/W %2 at %3 bps%4; bridge %5 conn, PC %6 B, to PC %7 B, "
                          "lost %8 B; telnet %9 conn, %10 speed changes; frames %11 (bad SUM %12), program mode %13, "
                          "syncs %14, erases %15, pages %16 (errors %17), CRC %18, restarts %19, power cycles %20; flash CRC %21")
        .arg(d->gatewaySpeed)
        .arg(d->rw.state() == RwState::Normal ? QStringLiteral("normal firmware") : QStringLiteral("boot loader"))
        .arg(d->rw.speed())
        .arg(d->rw.writeIncomplete() ? QStringLiteral(" (write incomplete)") : QString())
        .arg(c.bridgeConnections)
        .arg(c.pcBytes)
        .arg(c.toPcBytes)
        .arg(c.lostBytes)
        .arg(c.telnetConnections)
        .arg(c.speedChanges)
        .arg(c.frames)
        .arg(c.badSumFrames)
        .arg(c.programModeEntries)
        .arg(c.syncs)
        .arg(c.erases)
        .arg(c.pagesProgrammed)
        .arg(c.programErrors)
        .arg(c.crcRequests)
        .arg(c.restarts)
        .arg(c.powerCycles)
        .arg(Transcript::hexWord(d->rw.flashCrc(), 4));
}

} // namespace vx5sim
