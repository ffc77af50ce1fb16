// vx5bench --hostile: each case puts small TCP servers on free loopback ports in
// place of the gateway's data port and Telnet port (or a proxy in front of
// vx5sim's data port), then runs the real window as an operator would: the
// start-up search with the settings answered (接続), and the update (Ctrl+U)
// where the start-up allows it. The servers run on a thread of their own, so a
// peer keeps misbehaving at its own pace whatever the tool's event loop does.
#include "bench/HostilePeers.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <malloc.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/Secrets.h"
#include "engine/Vx5Engine.h"
#include "link/Clock.h"
#include "ui/Guage1.h"
#include "ui/VX5UpdateForm.h"

namespace vx5bench {
namespace {

constexpr int kCaseBoundMs = 120000;     // the window must be usable again by then
constexpr int kHardBoundGraceMs = 60000; // after the peers were stopped; then the bench gives up
constexpr int kPeerBacklog = 64 * 1024;  // the most a flooding peer keeps queued on its own side
constexpr int kChunk = 16 * 1024;
constexpr int kPoolBytes = 64 * 1024;
constexpr int kBannerBytes = 100 * 1024;
constexpr int kInjectAfterPages = 20;
constexpr int kLogLinesShown = 2;
constexpr quint8 kPageCommand = 0x41;
constexpr quint8 kStx = 0x02, kEtx = 0x03, kCr = 0x0D, kAccepted = 0x30;
constexpr quint8 kIac = 0xFF, kDo = 0xFD, kWill = 0xFB;
constexpr quint8 kTtype = 24; // the one option the tool takes
constexpr quint32 kSeed = 0x5EED;

enum class Peer {
    Refused,            // nothing listens
    Silent,             // accepts and reads, never sends
    CloseAtOnce,        // accepts and closes
    Noise,              // random bytes, as fast as the socket takes them
    WrongFrames,        // STX-led frames with a bad sum or a refusing code, as fast as the socket takes them
    Negotiate,          // a new option request for every Telnet command the tool sends
    BigBanner,          // 100 KB of banner text without a prompt, then silence
    BannerFlood,        // banner text without end
    Proxy,              // vx5sim's data port, forwarded both ways
    ProxyFloodMidWrite, // forwarded; after the 20th page command also random bytes towards the tool
    ProxyDropMidWrite,  // forwarded; after the 20th page command both sides dropped
};

bool IsProxy(Peer p)
{
    return p == Peer::Proxy || p == Peer::ProxyFloodMidWrite || p == Peer::ProxyDropMidWrite;
}

// The same bytes every run: a repeatable bench.
QByteArray RandomPool()
{
    QRandomGenerator gen(kSeed);
    QByteArray pool(kPoolBytes, '\0');
    for (char& c : pool)
        c = char(gen.bounded(256));
    return pool;
}

// Frames the reply assembler takes whole and then rejects: every other one with
// its sum off by one (logged as a sum error), the rest well summed but with a
// code other than "accepted".
QByteArray WrongFramePool()
{
    QRandomGenerator gen(kSeed);
    QByteArray pool;
    for (int i = 0; pool.size() < kPoolBytes; ++i) {
        const int len = i % 24;
        QByteArray f;
        f.append(char(kStx));
        f.append('\0');
        f.append(char(i % 2 ? kAccepted + 1 + (i / 2) % 8 : kAccepted));
        f.append(char(len));
        for (int k = 0; k < len; ++k)
            f.append(char(gen.bounded(256)));
        f.append(char(kEtx));
        quint8 sum = 0;
        for (char c : f)
            sum = quint8(sum + quint8(c));
        f.append(char(i % 2 ? sum : quint8(sum + 1)));
        f.append(char(kCr));
        pool += f;
    }
    return pool;
}

// Console chatter of a gateway, without the one letter that could start its prompt.
QByteArray BannerPool(int bytes)
{
    QByteArray text;
    for (int line = 1; text.size() < bytes; ++line)
        text += QStringLiteral("gateway console %1: link up, serial 9600 8n1, buffers ok, nothing to report\r\n")
                    .arg(line, 6, 10, QLatin1Char('0'))
                    .toLatin1();
    text.truncate(bytes);
    text.replace('P', 'p');
    return text;
}

struct PeerStats {
    std::atomic<int> connections{0};
    std::atomic<qint64> sent{0};
    std::atomic<qint64> received{0};
    std::atomic<int> pages{0}; // page commands forwarded (proxy)
};

// One hostile peer; lives on the peer thread. Accepted sockets are its children
// and go with it.
class PeerServer : public QTcpServer {
public:
    PeerServer(Peer kind, PeerStats& stats, quint16 upstream) : kind_(kind), stats_(stats), upstream_(upstream)
    {
        switch (kind_) {
        case Peer::Noise:
        case Peer::ProxyFloodMidWrite:
            pool_ = RandomPool();
            break;
        case Peer::WrongFrames:
            pool_ = WrongFramePool();
            break;
        case Peer::BannerFlood:
            pool_ = BannerPool(kPoolBytes);
            break;
        default:
            break;
        }
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (hasPendingConnections())
                Serve(nextPendingConnection());
        });
    }

private:
    void Serve(QTcpSocket* s)
    {
        ++stats_.connections;
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::bytesWritten, s, [this](qint64 n) { stats_.sent += n; });
        switch (kind_) {
        case Peer::Refused:
        case Peer::Silent:
            Drain(s);
            break;
        case Peer::CloseAtOnce:
            s->close();
            break;
        case Peer::Noise:
        case Peer::WrongFrames:
        case Peer::BannerFlood:
            Drain(s);
            Flood(s);
            break;
        case Peer::BigBanner:
            Drain(s);
            s->write(BannerPool(kBannerBytes));
            break;
        case Peer::Negotiate:
            Negotiate(s);
            break;
        case Peer::Proxy:
        case Peer::ProxyFloodMidWrite:
        case Peer::ProxyDropMidWrite:
            Forward(s);
            break;
        }
    }

    void Drain(QTcpSocket* s)
    {
        connect(s, &QTcpSocket::readyRead, s, [this, s] { stats_.received += s->readAll().size(); });
    }

    // Writes pool_ round and round whenever the socket has taken what was queued.
    void Flood(QTcpSocket* s)
    {
        auto offset = std::make_shared<int>(0);
        auto pump = [this, s, offset] {
            while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < kPeerBacklog) {
                const int n = qMin(kChunk, int(pool_.size()) - *offset);
                const qint64 w = s->write(pool_.constData() + *offset, n);
                if (w <= 0)
                    return;
                *offset = (*offset + int(w)) % int(pool_.size());
            }
        };
        connect(s, &QTcpSocket::bytesWritten, s, pump);
        pump();
    }

    // Every Telnet command of the tool (its refusals) is answered with a request
    // for yet another option, DO and WILL in turn; none is the terminal type.
    void Negotiate(QTcpSocket* s)
    {
        auto next = std::make_shared<int>(0);
        auto request = [s, next] {
            quint8 option = 0;
            do {
                option = quint8((*next / 2) % 255); // never 255, never an IAC to escape
                ++*next;
            } while (option == kTtype);
            const char bytes[3] = {char(kIac), char(*next % 2 ? kDo : kWill), char(option)};
            s->write(bytes, sizeof bytes);
        };
        connect(s, &QTcpSocket::readyRead, s, [this, s, request] {
            const QByteArray d = s->readAll();
            stats_.received += d.size();
            int commands = 0;
            for (int i = 0; i < d.size(); ++i) {
                if (quint8(d[i]) != kIac)
                    continue;
                if (i + 1 < d.size() && quint8(d[i + 1]) == kIac)
                    ++i; // an escaped data byte
                else
                    ++commands;
            }
            for (int k = 0; k < commands; ++k)
                request();
        });
        request();
    }

    void Forward(QTcpSocket* s)
    {
        // As the tool does: without it every small command or status would wait
        // for a delayed ACK on each of the proxy's two hops.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* up = new QTcpSocket(s);
        auto pending = std::make_shared<QByteArray>();
        connect(up, &QTcpSocket::connected, s, [up, pending] {
            up->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            up->write(*pending);
            pending->clear();
        });
        connect(up, &QTcpSocket::readyRead, s, [s, up] { s->write(up->readAll()); });
        connect(up, &QTcpSocket::disconnected, s, [s] { s->disconnectFromHost(); });
        connect(s, &QTcpSocket::readyRead, s, [this, s, up, pending] {
            const QByteArray d = s->readAll();
            stats_.received += d.size();
            if (up->state() == QAbstractSocket::ConnectedState)
                up->write(d);
            else
                *pending += d;
            // The write sends each page command in one piece and waits for its
            // status before the next: a read that starts with 0x41 is one page.
            if (d.isEmpty() || quint8(d[0]) != kPageCommand || ++stats_.pages != kInjectAfterPages)
                return;
            if (kind_ == Peer::ProxyFloodMidWrite) {
                Flood(s);
            } else if (kind_ == Peer::ProxyDropMidWrite) {
                up->flush();
                up->abort();
                s->abort();
            }
        });
        up->connectToHost(QHostAddress::LocalHost, upstream_);
    }

    Peer kind_;
    PeerStats& stats_;
    quint16 upstream_;
    QByteArray pool_;
};

// The thread the peers run on, and the servers of the current case.
class PeerThread {
public:
    PeerThread()
    {
        context_ = new QObject;
        context_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
        thread_.start();
    }
    ~PeerThread()
    {
        StopAll();
        thread_.quit();
        thread_.wait();
    }
    PeerThread(const PeerThread&) = delete;
    PeerThread& operator=(const PeerThread&) = delete;

    // A new server on a free loopback port; its port, 0 if none.
    quint16 Listen(Peer kind, PeerStats& stats, quint16 upstream)
    {
        quint16 port = 0;
        QMetaObject::invokeMethod(
            context_,
            [&] {
                auto* server = new PeerServer(kind, stats, upstream);
                if (server->listen(QHostAddress::LocalHost, 0)) {
                    port = server->serverPort();
                    servers_.push_back(server);
                } else {
                    delete server;
                }
            },
            Qt::BlockingQueuedConnection);
        return port;
    }

    // Every server and every connection closed; waits for it.
    void StopAll() { QMetaObject::invokeMethod(context_, [this] { DeleteServers(); }, Qt::BlockingQueuedConnection); }
    // The same from inside the tool's wait: the peers go silent at once and the
    // tool's own time-outs end the case.
    void StopAllLater() { QMetaObject::invokeMethod(context_, [this] { DeleteServers(); }, Qt::QueuedConnection); }

private:
    void DeleteServers()
    {
        for (PeerServer* s : servers_)
            delete s;
        servers_.clear();
    }

    QThread thread_;
    QObject* context_ = nullptr;
    std::vector<PeerServer*> servers_; // peer thread only
};

// The last resort: a case whose window is not back even after its peers were
// stopped leaves its row and ends the bench, rather than hanging it.
class HardBound {
public:
    HardBound(int ms, QByteArray row)
    {
        thread_ = std::thread([this, ms, row] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) {
                std::fwrite(row.constData(), 1, size_t(row.size()), stdout);
                std::fflush(stdout);
                _exit(3);
            }
        });
    }
    ~HardBound()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    HardBound(const HardBound&) = delete;
    HardBound& operator=(const HardBound&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

struct Case {
    QString name;
    QString data;   // what the data port does
    QString telnet; // what the Telnet port does
    Peer dataPeer;
    Peer telnetPeer; // unused when the data port is a proxy: vx5sim's own Telnet port then
    bool reference = false; // must end OK
};

struct CaseResult {
    QString why; // the case could not be set up
    QString outcome;
    double seconds = 0;
    double startUpSeconds = 0;
    long peakKb = 0;
    QStringList notIdle;
    QString counted;
    QString verdict;
};

QString Bytes(qint64 n)
{
    if (n < 10 * 1024)
        return QStringLiteral("%1 B").arg(n);
    if (n < 10 * 1024 * 1024)
        return QStringLiteral("%1 kB").arg(n / 1024);
    return QStringLiteral("%1 MB").arg(n / (1024 * 1024));
}

QString Counted(const QString& port, const PeerStats& s)
{
    QString text = QStringLiteral("%1: %2 conn., %3 in, %4 out").arg(port).arg(s.connections.load()).arg(Bytes(s.received.load()), Bytes(s.sent.load()));
    if (s.pages.load() > 0)
        text += QStringLiteral(", %1 pages").arg(s.pages.load());
    return text;
}

QString LastLogLines(const QString& memo, int n)
{
    QStringList log = memo.split(QLatin1Char('\n'));
    log.removeAll(QString());
    return log.mid(qMax(0, int(log.size()) - n)).join(QStringLiteral(" / "));
}

QString Row(int number, const Case& c, const QString& outcome, const QString& seconds, const QString& peak, const QString& idle,
            const QString& counted)
{
    return QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |\n")
        .arg(number)
        .arg(Cell(c.name), Cell(c.data), Cell(c.telnet), Cell(outcome), seconds, peak, Cell(idle), Cell(counted));
}

CaseResult RunCase(const Options& opt, const QByteArray& image, PeerThread& peers, int number, const Case& c)
{
    CaseResult r;
    const bool viaSim = IsProxy(c.dataPeer);
    vx5::test::SimProcess sim(opt.simPath);
    if (viaSim) {
        Options o = opt;
        o.gatewayBps = kRwNormalBps;
        if (!StartSim(sim, o, RunMode{}, QString(), &r.why))
            return r;
    }
    const quint16 simData = sim.DataPort(), simTelnet = sim.TelnetPort();
    PeerStats dataStats, telnetStats;
    quint16 dataPort = 0, telnetPort = viaSim ? simTelnet : 0;
    if (c.dataPeer != Peer::Refused)
        dataPort = peers.Listen(c.dataPeer, dataStats, simData);
    if (!viaSim && c.telnetPeer != Peer::Refused)
        telnetPort = peers.Listen(c.telnetPeer, telnetStats, 0);
    // Refused ports last, so that none of them is a port a peer just took.
    if (c.dataPeer == Peer::Refused)
        dataPort = FreePort();
    if (!viaSim && c.telnetPeer == Peer::Refused)
        telnetPort = FreePort();
    if (dataPort == 0 || telnetPort == 0) {
        r.why = QStringLiteral("no free loopback port");
        peers.StopAll();
        return r;
    }

    const QByteArray hungRow =
        Row(number, c,
            QStringLiteral("**HUNG**: the window was not usable %1 s into the case (its peers stopped at %2 s); vx5bench stopped here")
                .arg((kCaseBoundMs + kHardBoundGraceMs) / 1000)
                .arg(kCaseBoundMs / 1000),
            QStringLiteral("> %1").arg((kCaseBoundMs + kHardBoundGraceMs) / 1000), QStringLiteral("?"), QStringLiteral("**NO**"),
            QString())
            .toUtf8();
    HardBound hard(kCaseBoundMs + kHardBoundGraceMs, hungRow);

    Robot robot(dataPort);
    // What the case before freed goes back first, or the reset would start this
    // case's peak from it.
    malloc_trim(0);
    ResetPeakRss();
    vx5::SystemClock clock;
    auto form = std::make_unique<vx5::TVX5UpdateForm>(clock, image, vx5::Secrets(), vx5::EngineOptions(telnetPort));

    Watchdog watchdog([&] {
        peers.StopAllLater();
        if (viaSim)
            sim.Process().kill();
    });
    watchdog.Start(kCaseBoundMs);

    const double t0 = NowMs();
    form->StartUp();
    r.startUpSeconds = (NowMs() - t0) / 1e3;
    const bool updated = !form->IsClosed() && form->Startup().allowed;
    if (updated)
        form->MnUpdate1Click();
    r.seconds = (NowMs() - t0) / 1e3;
    watchdog.Stop();
    r.peakKb = ReadVmHwmKb();

    // Usable again: the window open, nothing modal or waiting in front of it.
    QCoreApplication::processEvents();
    if (watchdog.Expired())
        r.notIdle << QStringLiteral("back only after the peers were stopped at %1 s").arg(kCaseBoundMs / 1000);
    if (form->IsClosed())
        r.notIdle << QStringLiteral("window closed");
    if (QApplication::activeModalWidget())
        r.notIdle << QStringLiteral("a modal dialog is still open");
    if (form->WaitDialog() && form->WaitDialog()->isVisible())
        r.notIdle << QStringLiteral("the wait dialog is still shown");

    const vx5::UpdateResult& result = form->LastUpdate();
    r.verdict = updated ? vx5::VerdictWord(result.verdict) : QString();
    if (updated) {
        r.outcome = QStringLiteral("update: **%1**").arg(r.verdict.isEmpty() ? QStringLiteral("no verdict") : r.verdict);
        if (r.verdict != QLatin1String("OK")) {
            if (result.failStage)
                r.outcome += QStringLiteral(", FailStage %1").arg(static_cast<int>(*result.failStage));
            if (!result.advice.isEmpty())
                r.outcome += QStringLiteral("; advice: ") + result.advice.join(QStringLiteral(" / "));
        }
        r.outcome += QStringLiteral(" (start-up %1 s)").arg(Num(r.startUpSeconds, 2));
    } else {
        r.outcome = QStringLiteral("start-up: update not enabled; log ends: ") + LastLogLines(form->MemoText(), kLogLinesShown);
    }
    if (!robot.boxes.isEmpty())
        r.outcome += QStringLiteral("; box: ") + robot.boxes.join(QStringLiteral("; "));

    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    peers.StopAll();
    QStringList counted;
    if (c.dataPeer != Peer::Refused)
        counted << Counted(viaSim ? QStringLiteral("proxy") : QStringLiteral("data"), dataStats);
    if (!viaSim && c.telnetPeer != Peer::Refused)
        counted << Counted(QStringLiteral("Telnet"), telnetStats);
    if (viaSim) {
        const QString summary = sim.Stop();
        static const QRegularExpression re(QStringLiteral("R/W (normal firmware|boot loader) at \\d+ bps( \\(write incomplete\\))?"));
        const QRegularExpressionMatch m = re.match(summary);
        counted << QStringLiteral("vx5sim left: ") + (m.hasMatch()         ? m.captured(0)
                                                       : summary.isEmpty() ? QStringLiteral("(killed by the bound, no summary)")
                                                                           : summary);
    }
    r.counted = counted.join(QStringLiteral("; "));
    return r;
}

} // namespace

int HostilePeers(const Options& opt, const QByteArray& image, QTextStream& out)
{
    const QString silent = QStringLiteral("accepts, reads, never sends");
    const QString refused = QStringLiteral("refused (nothing listens)");
    const QList<Case> cases = {
        {QStringLiteral("reference: vx5sim behind the proxy"), QStringLiteral("proxy to vx5sim, nothing injected"),
         QStringLiteral("vx5sim"), Peer::Proxy, Peer::Refused, true},
        {QStringLiteral("dead ports"), refused, refused, Peer::Refused, Peer::Refused},
        {QStringLiteral("silent peers"), silent, QStringLiteral("accepts, never sends"), Peer::Silent, Peer::Silent},
        {QStringLiteral("data closes at once"), QStringLiteral("accepts and closes, every time"), refused, Peer::CloseAtOnce,
         Peer::Refused},
        {QStringLiteral("data flood"), QStringLiteral("random bytes as fast as the socket takes them, the whole case"), refused,
         Peer::Noise, Peer::Refused},
        {QStringLiteral("data wrong frames"),
         QStringLiteral("endless STX frames, every other one with a bad sum, the rest code ≠ '0', as fast as the socket takes them"),
         refused, Peer::WrongFrames, Peer::Refused},
        {QStringLiteral("Telnet negotiation"), silent,
         QStringLiteral("IAC DO/WILL for a new option on every command of the tool, without end"), Peer::Silent, Peer::Negotiate},
        {QStringLiteral("Telnet 100 KB banner"), silent, QStringLiteral("100 KB of banner text, no \"PASSWORD:\", then silence"),
         Peer::Silent, Peer::BigBanner},
        {QStringLiteral("Telnet banner flood"), silent, QStringLiteral("banner text without end, no prompt"), Peer::Silent,
         Peer::BannerFlood},
        {QStringLiteral("Telnet binary noise"), silent, QStringLiteral("random bytes as fast as the socket takes them"), Peer::Silent,
         Peer::Noise},
        {QStringLiteral("junk mid-write"),
         QStringLiteral("proxy to vx5sim; after the %1th page command random bytes towards the tool as well, until it closes").arg(kInjectAfterPages),
         QStringLiteral("vx5sim"), Peer::ProxyFloodMidWrite, Peer::Refused},
        {QStringLiteral("dropped mid-write"),
         QStringLiteral("proxy to vx5sim; after the %1th page command both connections dropped (later ones forwarded)").arg(kInjectAfterPages),
         QStringLiteral("vx5sim"), Peer::ProxyDropMidWrite, Peer::Refused},
    };

    out << "Machine: " << MachineText() << '\n';
    out << QStringLiteral("Hostile peers on 127.0.0.1 against the real window (start-up search with the settings answered, then "
                          "Ctrl+U where the start-up allows it); the peers on their own thread; vx5sim instant, gateway and R/W at "
                          "%1 bps. Each case bounded at %2 s (then its peers are stopped), the bench at %3 s. Peak RSS: VmHWM of "
                          "this process (window, engine and peers; a flooding peer queues at most %4 kB), reset before each case.\n\n")
               .arg(kRwNormalBps)
               .arg(kCaseBoundMs / 1000)
               .arg((kCaseBoundMs + kHardBoundGraceMs) / 1000)
               .arg(kPeerBacklog / 1024);
    out << "| # | case | data port | Telnet port | what the operator sees | window usable again after (s) | peak RSS (MB) | "
           "window idle again | the peers counted |\n";
    out << "|---|---|---|---|---|---:|---:|---|---|\n";
    out.flush();

    PeerThread peers;
    int failures = 0;
    long referenceKb = 0, worstKb = 0;
    QString worstCase;
    QStringList overGoal;
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const CaseResult r = RunCase(opt, image, peers, i, c);
        if (!r.why.isEmpty()) {
            out << Row(i, c, QStringLiteral("case not run: ") + r.why, QString(), QString(), QString(), QString());
            ++failures;
            out.flush();
            continue;
        }
        const bool idle = r.notIdle.isEmpty();
        if (!idle || (c.reference && r.verdict != QLatin1String("OK")))
            ++failures;
        if (double(r.peakKb) / 1024 > kGoalRssMb)
            overGoal << QStringLiteral("#%1 %2 (%3 MB)").arg(i).arg(c.name, Num(double(r.peakKb) / 1024, 1));
        if (c.reference)
            referenceKb = r.peakKb;
        else if (r.peakKb > worstKb) {
            worstKb = r.peakKb;
            worstCase = c.name;
        }
        out << Row(i, c, r.outcome, Num(r.seconds, 1), Num(double(r.peakKb) / 1024, 1),
                   idle ? QStringLiteral("yes") : QStringLiteral("**NO**: ") + r.notIdle.join(QStringLiteral("; ")), r.counted);
        out.flush();
    }
    out << QStringLiteral("\nPeak RSS: reference run %1 MB; the highest hostile case %2 MB (%3).\n")
               .arg(Num(double(referenceKb) / 1024, 1), Num(double(worstKb) / 1024, 1), worstCase);
    out << QStringLiteral("Above the benchmark's peak-RSS goal of %1 MB: %2.\n")
               .arg(Num(kGoalRssMb, 0), overGoal.isEmpty() ? QStringLiteral("none") : overGoal.join(QStringLiteral(", ")));
    out << (failures == 0 ? QStringLiteral("Every case ended with the window usable again.\n")
                          : QStringLiteral("%1 case(s) failed.\n").arg(failures));
    out.flush();
    return failures == 0 ? 0 : 1;
}

} // namespace vx5bench
