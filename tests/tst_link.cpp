// The TCP link: ring counts, the shared time-out, and the socket over loopback.
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "support/ManualClock.h"
#include "support/RecordingLog.h"

using namespace vx5;
using vx5::test::ManualClock;
using vx5::test::RecordingLog;

namespace {

// A link with its collaborators, on the test clock.
struct Fixture {
    // realBlockMs 0: the clock only pumps, for waits with nothing real to wait for.
    explicit Fixture(quint32 start = 0, int realBlockMs = 2) : clock(start, realBlockMs) {}
    ManualClock clock;
    RecordingLog op;
    LinkState state;
    MainTick tick{clock};
    SocketLink link{clock, tick, op, state};
};

// A loopback server that keeps the last accepted connection.
struct Server {
    Server()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                peer = s;
                ++accepted;
            }
        });
    }
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    int accepted = 0;
};

// Points the fixture's link at the server and connects.
bool Connect(Fixture& f, Server& srv)
{
    f.state.ConnParams.IPAddress = QStringLiteral("127.0.0.1");
    f.state.ConnParams.ClientPort = srv.server.serverPort();
    if (f.link.OpenSocket() != 1)
        return false;
    return QTest::qWaitFor([&] { return srv.peer != nullptr; });
}

} // namespace

class TestLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tickTimeout_data();
    void tickTimeout();
    void tickTimeoutOtherModeKeepsStart();
    void rxCount_data();
    void rxCount();
    void rxGetByteWrapsAtRingEnd();
    void rxFlushEmpties();
    void txSendWhileDisconnected();
    void connectSendReceive();
    void readEventTakesAtMost1024();
    void overflowIsDropped();
    void floodStaysBounded();
    void openSocketWhileConnectedReconnects();
    void openSocketFails_data();
    void openSocketFails();
    void waitSocketAlreadyThere_data();
    void waitSocketAlreadyThere();
};

void TestLink::tickTimeout_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("limit");
    QTest::addColumn<quint32>("after");
    QTest::addColumn<int>("expired");
    QTest::newRow("zero limit at once") << 5000u << 0u << 0u << 1;
    QTest::newRow("just before") << 5000u << 1000u << 999u << 0;
    QTest::newRow("exactly") << 5000u << 1000u << 1000u << 1;
    // Started 256 ms before the 32-bit tick count wraps.
    QTest::newRow("across wrap, not yet") << 0xFFFFFF00u << 1000u << 999u << 0;
    QTest::newRow("across wrap, expired") << 0xFFFFFF00u << 1000u << 1000u << 1;
    QTest::newRow("across wrap, well past") << 0xFFFFFF00u << 1000u << 5000u << 1;
}

void TestLink::tickTimeout()
{
    QFETCH(quint32, start);
    QFETCH(quint32, limit);
    QFETCH(quint32, after);
    QFETCH(int, expired);
    ManualClock clock(start);
    MainTick tick(clock);
    QCOMPARE(tick.TickTimeout(0, 12345), 1);
    clock.Advance(after);
    QCOMPARE(tick.TickTimeout(1, limit), expired);
}

void TestLink::tickTimeoutOtherModeKeepsStart()
{
    ManualClock clock(100);
    MainTick tick(clock);
    tick.TickTimeout(0, 0);
    clock.Advance(500);
    QCOMPARE(tick.TickTimeout(2, 0), 0);
    QCOMPARE(tick.TickTimeout(-1, 0), 0);
    QCOMPARE(tick.TickStart(), 100u);
    QCOMPARE(tick.TickTimeout(1, 500), 1);
}

void TestLink::rxCount_data()
{
    QTest::addColumn<int>("write");
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("count");
    QTest::newRow("equal") << 7 << 7 << 0;
    QTest::newRow("write ahead") << 10 << 4 << 6;
    QTest::newRow("read wrapped") << 4 << 16380 << 8;
}

void TestLink::rxCount()
{
    QFETCH(int, write);
    QFETCH(int, read);
    QFETCH(int, count);
    Fixture f;
    f.link.RxWriteIndex = write;
    f.link.RxReadIndex = read;
    QCOMPARE(f.link.RxCount(), count);
}

void TestLink::rxGetByteWrapsAtRingEnd()
{
    Fixture f;
    f.link.ReceiveBuffer[16383] = 0xA5;
    f.link.ReceiveBuffer[0] = 0x5A;
    f.link.RxReadIndex = 16383;
    f.link.RxWriteIndex = 1;
    QCOMPARE(f.link.RxGetByte(), quint8(0xA5));
    QCOMPARE(f.link.RxReadIndex, 0);
    QCOMPARE(f.link.RxCount(), 1);
    QCOMPARE(f.link.RxGetByte(), quint8(0x5A));
}

void TestLink::rxFlushEmpties()
{
    Fixture f;
    f.link.RxWriteIndex = 300;
    f.link.RxReadIndex = 17;
    f.link.RxFlush();
    QCOMPARE(f.link.RxWriteIndex, 0);
    QCOMPARE(f.link.RxReadIndex, 0);
    QCOMPARE(f.link.RxCount(), 0);
}

void TestLink::txSendWhileDisconnected()
{
    Fixture f;
    f.link.RxWriteIndex = 12;
    f.link.RxReadIndex = 3;
    const quint8 bytes[] = {1, 2, 3};
    QCOMPARE(f.link.TxSend(bytes, 3), 0);
    QCOMPARE(f.link.RxWriteIndex, 0);
    QCOMPARE(f.link.RxReadIndex, 0);
    QVERIFY(f.op.allLog.isEmpty());
}

void TestLink::connectSendReceive()
{
    Server srv;
    Fixture f;
    QVERIFY(Connect(f, srv));

    const quint8 cmd[] = {0x02, 0x00, 0x4F, 0x01, 0x93, 0x03, 0xE8, 0x0D};
    QCOMPARE(f.link.TxSend(cmd, int(sizeof cmd)), int(sizeof cmd));
    QTRY_COMPARE(srv.peer->bytesAvailable(), qint64(sizeof cmd));
    QCOMPARE(srv.peer->readAll(), QByteArray(reinterpret_cast<const char*>(cmd), sizeof cmd));

    srv.peer->write("\x10\x20\x30", 3);
    srv.peer->flush();
    QTRY_COMPARE(f.link.RxCount(), 3);
    QCOMPARE(f.link.RxGetByte(), quint8(0x10));
    QCOMPARE(f.link.RxGetByte(), quint8(0x20));
    QCOMPARE(f.link.RxCount(), 1);

    // Peer closes: the link reports it; later sends go nowhere.
    srv.peer->disconnectFromHost();
    QTRY_COMPARE(f.link.IsConnected(), 0);
    QCOMPARE(f.link.TxSend(cmd, 1), 0);
    QVERIFY2(!f.op.allLog.contains(QStringLiteral("ClientSocket Error")), "an orderly close is no error");
}

void TestLink::readEventTakesAtMost1024()
{
    Server srv;
    Fixture f;
    QVERIFY(Connect(f, srv));

    // Hold the data back from the link until all 3000 bytes are waiting in its socket.
    f.link.ClientSocket1()->blockSignals(true);
    QByteArray data(3000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    srv.peer->write(data);
    srv.peer->flush();
    QTRY_COMPARE(f.link.ClientSocket1()->bytesAvailable(), qint64(3000));
    f.link.ClientSocket1()->blockSignals(false);

    // Each read event takes 1024 bytes at most and queues the next for the rest.
    std::vector<int> counts;
    Q_EMIT f.link.ClientSocket1()->readyRead();
    counts.push_back(f.link.RxCount());
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents(&f.link, QEvent::MetaCall);
        counts.push_back(f.link.RxCount());
    }
    QCOMPARE(counts, (std::vector<int>{1024, 2048, 3000}));
    for (int i = 0; i < 3000; ++i)
        QCOMPARE(f.link.RxGetByte(), quint8(i * 7));
}

void TestLink::overflowIsDropped()
{
    Server srv;
    Fixture f;
    QVERIFY(Connect(f, srv));
    srv.peer->write(QByteArray(20000, 'x'));
    srv.peer->flush();
    QTRY_COMPARE(f.link.RxCount(), SocketLink::kCapacity);
    // Let the rest arrive and be dropped: the count never passes what is stored.
    for (int i = 0; i < 20; ++i)
        f.clock.WaitEvents(5);
    QCOMPARE(f.link.RxCount(), SocketLink::kCapacity);
    QCOMPARE(f.link.RxWriteIndex, SocketLink::kCapacity);
    QCOMPARE(f.link.ClientSocket1()->bytesAvailable(), qint64(0));
}

// A peer that sends without end (a broken gateway, a port scanner's answer) must
// not make the tool hold more than its ring: what the link has not taken stays
// in the kernel.
void TestLink::floodStaysBounded()
{
    Server srv;
    Fixture f;
    QVERIFY(Connect(f, srv));
    const QByteArray block(64 * 1024, 'x');
    qint64 sent = 0;
    qint64 most = 0;
    for (int pass = 0; pass < 3000; ++pass) {
        if (srv.peer->bytesToWrite() < block.size()) {
            srv.peer->write(block);
            sent += block.size();
        }
        QCoreApplication::processEvents();
        most = qMax(most, f.link.ClientSocket1()->bytesAvailable());
    }
    QVERIFY2(sent > 4 * SocketLink::kRingSize, qPrintable(QString::number(sent)));
    QVERIFY2(most <= SocketLink::kRingSize, qPrintable(QString::number(most)));
    QCOMPARE(f.link.RxCount(), SocketLink::kCapacity);
    QCOMPARE(f.link.IsConnected(), 1);
}

void TestLink::openSocketWhileConnectedReconnects()
{
    Server srv;
    Fixture f;
    f.state.ConnParams.IPAddress = QStringLiteral("127.0.0.1");
    f.state.ConnParams.ClientPort = srv.server.serverPort();
    QCOMPARE(f.link.OpenSocket(), 1);
    QTRY_COMPARE(srv.accepted, 1);
    QTcpSocket* first = srv.peer;
    f.link.RxWriteIndex = 9;
    QCOMPARE(f.link.OpenSocket(), 1);
    QTRY_COMPARE(srv.accepted, 2);
    QVERIFY(srv.peer != first);
    QTRY_COMPARE(first->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(f.link.RxWriteIndex, 0);
}

// Every way OpenSocket can fail costs the socket time-out and one log line.
void TestLink::openSocketFails_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");        // -1: the server's own port; -2: a port nobody listens on
    QTest::addColumn<int>("realBlockMs"); // 0: nothing real to wait for, the clock only pumps
    QTest::newRow("connection refused") << "127.0.0.1" << -2 << 2;
    // A name would resolve to the listening server if it were ever looked up.
    QTest::newRow("host name") << "localhost" << -1 << 0;
    QTest::newRow("empty address") << "" << -1 << 0;
    QTest::newRow("IPv6 literal") << "::1" << -1 << 0;
    QTest::newRow("port out of range") << "127.0.0.1" << 70000 << 0;
}

void TestLink::openSocketFails()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(int, realBlockMs);
    quint16 closedPort = 0;
    {
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost, 0));
        closedPort = s.serverPort();
    }
    Server srv;
    Fixture f(1000, realBlockMs);
    f.state.ConnParams.IPAddress = address;
    f.state.ConnParams.ClientPort = port == -1 ? srv.server.serverPort() : port == -2 ? closedPort : port;
    const quint32 before = f.clock.Now();
    QCOMPARE(f.link.OpenSocket(), 0);
    QCOMPARE(f.op.allLog, QStringList{QStringLiteral("ClientSocket Error")});
    const quint32 waited = f.clock.Now() - before;
    QVERIFY2(waited >= 10000 && waited < 10100, qPrintable(QString::number(waited)));
    QCOMPARE(f.op.status, QStringLiteral("ソケット処理中..."));
    QCOMPARE(srv.accepted, 0);
}

// Already in the state asked for: no wait, and the status line is left alone.
void TestLink::waitSocketAlreadyThere_data()
{
    QTest::addColumn<int>("want");
    QTest::newRow("closed, want closed") << 0;
    QTest::newRow("connected, want connected") << 1;
}

void TestLink::waitSocketAlreadyThere()
{
    QFETCH(int, want);
    Server srv;
    Fixture f;
    if (want == 1)
        QVERIFY(Connect(f, srv));
    f.op.status = QStringLiteral("unchanged");
    f.op.statusHistory.clear();
    const quint32 before = f.clock.Now();
    QCOMPARE(f.link.WaitSocket(want), 1);
    QCOMPARE(f.clock.Now(), before);
    QCOMPARE(f.op.status, QStringLiteral("unchanged"));
    QVERIFY(f.op.statusHistory.isEmpty());
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
