// The Telnet session against a scripted loopback gateway: login, answers, line
// ends on the wire, option negotiation, the receive buffer and the log rules.
#include <QtTest>

#include "gateway/TelnetSession.h"
#include "link/TickTimeout.h"
#include "support/ManualClock.h"
#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"

using namespace vx5;
using vx5::test::ManualClock;
using vx5::test::RecordingLog;
using vx5::test::ScriptedPeer;

namespace {

const QString kTimeOver = QStringLiteral("レスポンス待ち　タイムオーバー");
const QString kPassword = QStringLiteral("gwa");

struct Fixture {
    Fixture() { telnet.reset(new TelnetSession(clock, &op, kPassword, QStringLiteral("127.0.0.1"), peer.Port())); }
    // The gateway greets every connection with these bytes.
    void greet(const QList<QByteArray>& parts)
    {
        peer.onConnect = [parts](ScriptedPeer& p) { p.SendParts(parts); };
    }
    // The first bytes of the receive buffer (the password line resets only the position).
    QByteArray head(int n) const { return QByteArray(reinterpret_cast<const char*>(telnet->RecvBuf.data()), n); }

    ScriptedPeer peer;
    ManualClock clock;
    RecordingLog op;
    std::unique_ptr<TelnetSession> telnet;
};

} // namespace

class TestTelnet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void login_data();
    void login();
    void loginRefused_data();
    void loginRefused();
    void expect_data();
    void expect();
    void wire_data();
    void wire();
    void newConnectionForgetsCommands();
    void loginAgainWhileConnected();
    void receiveBuffer_data();
    void receiveBuffer();
    void recvBufWraps();
    void telnetLog_data();
    void telnetLog();
    void disconnect();
    void tickTimeoutIsItsOwn();
    void hostileGateway_data();
    void hostileGateway();
};

void TestTelnet::login_data()
{
    QTest::addColumn<QList<QByteArray>>("greeting");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("timedOut");

    QTest::newRow("prompt") << QList<QByteArray>{"PASSWORD:"} << true << false;
    QTest::newRow("prompt split over events") << QList<QByteArray>{"PASS", "WOR", "D:"} << true << false;
    QTest::newRow("banner without P, then prompt") << QList<QByteArray>{"Welcome to the gateway\r\n", "PASSWORD:"}
                                                   << true << false;
    // The first P decides, even when the real prompt follows.
    QTest::newRow("P before the prompt") << QList<QByteArray>{"Port 23\r\nPASSWORD:"} << false << false;
    QTest::newRow("prompt in other case") << QList<QByteArray>{"Password:"} << false << false;
    QTest::newRow("no answer") << QList<QByteArray>{} << false << true;
    QTest::newRow("prompt cut short") << QList<QByteArray>{"PASSWOR"} << false << true;
}

void TestTelnet::login()
{
    QFETCH(QList<QByteArray>, greeting);
    QFETCH(bool, result);
    QFETCH(bool, timedOut);

    Fixture f;
    f.greet(greeting);
    const quint32 t0 = f.clock.Now();
    QCOMPARE(f.telnet->TelnetLogin(), result);
    const quint32 elapsed = f.clock.Now() - t0;
    QCOMPARE(f.telnet->Connected, 1); // the connection stays open in every case

    QStringList log;
    if (!greeting.isEmpty())
        log << QString(); // data arrived while the log was empty
    if (timedOut)
        log << kTimeOver;
    QCOMPARE(f.op.log, log);
    if (timedOut)
        QVERIFY(elapsed >= quint32(TelnetSession::kAnswerTimeoutMs));
    else
        QVERIFY2(elapsed < quint32(TelnetSession::kAnswerTimeoutMs), qPrintable(QString::number(elapsed)));

    if (result) {
        QTRY_COMPARE(f.peer.received, QByteArray("gwa\r\n\n"));
    } else {
        QTest::qWait(30);
        QCOMPARE(f.peer.received, QByteArray()); // the password is never sent to a wrong peer
    }
}

void TestTelnet::loginRefused_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("port closed") << "127.0.0.1";
    // The settings only ever hold a dotted address; anything else fails like a refusal.
    QTest::newRow("host not an address") << "localhost";
}

void TestTelnet::loginRefused()
{
    QFETCH(QString, host);
    Fixture f;
    f.peer.StopListening();
    f.telnet.reset(new TelnetSession(f.clock, &f.op, kPassword, host, f.peer.Port()));
    const quint32 t0 = f.clock.Now();
    QVERIFY(!f.telnet->TelnetLogin());
    QVERIFY(f.clock.Now() - t0 < quint32(TelnetSession::kAnswerTimeoutMs));
    QCOMPARE(f.telnet->Connected, 0);
    QVERIFY(f.op.log.isEmpty());
}

void TestTelnet::expect_data()
{
    QTest::addColumn<QList<QByteArray>>("answer");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("timedOut");

    QTest::newRow(">OK in parts") << QList<QByteArray>{">", "O", "K"} << 0 << ">OK" << true << false;
    QTest::newRow("echo, then >OK") << QList<QByteArray>{"cmd\r\n", ">OK\r\n"} << 5 << ">OK" << true << false;
    QTest::newRow("prompt after an empty line") << QList<QByteArray>{"\r\n>"} << 2 << ">" << true << false;
    QTest::newRow("wrong answer fails at once") << QList<QByteArray>{">NG"} << 0 << ">OK" << false << false;
    QTest::newRow("first > decides") << QList<QByteArray>{">NG>OK"} << 0 << ">OK" << false << false;
    QTest::newRow("> below the start index ignored") << QList<QByteArray>{">NG>OK"} << 3 << ">OK" << true << false;
    QTest::newRow("only > below the start index") << QList<QByteArray>{">OK"} << 1 << ">OK" << false << true;
    QTest::newRow("answer incomplete") << QList<QByteArray>{">O"} << 0 << ">OK" << false << true;
    QTest::newRow("no answer") << QList<QByteArray>{} << 0 << ">" << false << true;
}

void TestTelnet::expect()
{
    QFETCH(QList<QByteArray>, answer);
    QFETCH(int, start);
    QFETCH(QString, expected);
    QFETCH(bool, result);
    QFETCH(bool, timedOut);

    Fixture f;
    f.greet({"PASSWORD:"});
    f.peer.onLine = [answer](ScriptedPeer& p, const QString& line) {
        if (line == QLatin1String("cmd"))
            p.SendParts(answer);
    };
    f.op.AddLog(QStringLiteral("earlier"));
    QVERIFY(f.telnet->TelnetLogin());
    f.telnet->TelnetResetReceive();
    QVERIFY(f.telnet->TelnetSend(QStringLiteral("cmd\r\n")));
    const quint32 t0 = f.clock.Now();
    QCOMPARE(f.telnet->TelnetExpect(start, expected), result);
    const quint32 elapsed = f.clock.Now() - t0;

    QStringList log{QStringLiteral("earlier")};
    if (timedOut)
        log << kTimeOver;
    QCOMPARE(f.op.log, log);
    if (timedOut)
        QVERIFY(elapsed >= quint32(TelnetSession::kAnswerTimeoutMs));
    else
        QVERIFY(elapsed < quint32(TelnetSession::kAnswerTimeoutMs));
}

void TestTelnet::wire_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("data"); // what reached the receive buffer
    QTest::addColumn<QByteArray>("wire"); // what the gateway got: password line, then "bps=16\r\n"

    QTest::newRow("no Telnet command: CR LF LF") << QByteArray("PASSWORD:") << QByteArray("PASSWORD:")
                                                 << QByteArray("gwa\r\n\nbps=16\r\n\n");
    QTest::newRow("after a command: CR LF") << QByteArray("\xFF\xF1PASSWORD:") << QByteArray("PASSWORD:")
                                            << QByteArray("gwa\r\nbps=16\r\n");
    QTest::newRow("command inside the prompt") << QByteArray("PASS\xFF\xF1WORD:") << QByteArray("PASSWORD:")
                                               << QByteArray("gwa\r\nbps=16\r\n");
    // A refused option is answered, and counts as a command all the same.
    QTest::newRow("refused option") << QByteArray("\xFF\xFB\x01PASSWORD:") << QByteArray("PASSWORD:")
                                    << QByteArray("\xFF\xFE\x01gwa\r\nbps=16\r\n");
    QTest::newRow("terminal type dumb")
        << QByteArray("\xFF\xFD\x18\xFF\xFA\x18\x01\xFF\xF0PASSWORD:") << QByteArray("PASSWORD:")
        << QByteArray("\xFF\xFB\x18\xFF\xFA\x18\x00" "dumb\xFF\xF0gwa\r\nbps=16\r\n", 26);
    // A doubled 255 is one data byte, not a command.
    QTest::newRow("doubled 255 is data") << QByteArray("\xFF\xFFPASSWORD:") << QByteArray("\xFFPASSWORD:")
                                         << QByteArray("gwa\r\n\nbps=16\r\n\n");
}

void TestTelnet::wire()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);

    Fixture f;
    f.greet({greeting});
    QVERIFY(f.telnet->TelnetLogin());
    QCOMPARE(f.head(int(data.size())).toHex(' '), data.toHex(' '));
    f.telnet->TelnetSend(QStringLiteral("bps=16\r\n"));
    QTRY_COMPARE(f.peer.received.toHex(' '), wire.toHex(' '));
}

void TestTelnet::newConnectionForgetsCommands()
{
    Fixture f;
    f.peer.onConnect = [](ScriptedPeer& p) {
        p.Send(p.accepted == 1 ? QByteArray("\xFF\xF1PASSWORD:") : QByteArray("PASSWORD:"));
    };
    QVERIFY(f.telnet->TelnetLogin());
    QTRY_COMPARE(f.peer.lastReceived, QByteArray("gwa\r\n"));
    QVERIFY(f.telnet->TelnetDisconnect());
    QVERIFY(f.telnet->TelnetLogin());
    QCOMPARE(f.peer.accepted, 2);
    QTRY_COMPARE(f.peer.lastReceived, QByteArray("gwa\r\n\n"));
}

void TestTelnet::loginAgainWhileConnected()
{
    // A connection whose close was never seen must not block the next login.
    Fixture f;
    f.greet({"PASSWORD:"});
    QVERIFY(f.telnet->TelnetLogin());
    QVERIFY(f.telnet->TelnetLogin());
    QCOMPARE(f.peer.accepted, 2);
    QCOMPARE(f.telnet->Connected, 1);
    QTRY_COMPARE(f.peer.closedByClient, 1);
}

void TestTelnet::receiveBuffer_data()
{
    QTest::addColumn<int>("connected");
    QTest::addColumn<QStringList>("logBefore");
    QTest::addColumn<QStringList>("logAfter");
    QTest::addColumn<int>("recvPos");
    QTest::newRow("empty log gets an empty line") << 1 << QStringList{} << QStringList{QString()} << 3;
    QTest::newRow("log with lines untouched") << 1 << QStringList{"a"} << QStringList{"a"} << 3;
    QTest::newRow("dropped while not connected") << 0 << QStringList{} << QStringList{} << 0;
}

void TestTelnet::receiveBuffer()
{
    QFETCH(int, connected);
    QFETCH(QStringList, logBefore);
    QFETCH(QStringList, logAfter);
    QFETCH(int, recvPos);
    Fixture f;
    f.op.log = logBefore;
    f.telnet->Connected = connected;
    const quint8 bytes[] = {'>', 'O', 'K'};
    f.telnet->IdTelnet1DataAvailable(bytes, 3);
    QCOMPARE(f.telnet->RecvPos, recvPos);
    QCOMPARE(f.op.log, logAfter);
}

void TestTelnet::recvBufWraps()
{
    Fixture f;
    f.telnet->Connected = 1;
    QByteArray bytes(TelnetSession::kRecvBufSize, 'a');
    bytes.append('z');
    f.telnet->IdTelnet1DataAvailable(reinterpret_cast<const quint8*>(bytes.constData()), int(bytes.size()));
    QCOMPARE(f.telnet->RecvPos, 1);
    QCOMPARE(f.telnet->RecvBuf[0], quint8('z'));
    QCOMPARE(f.telnet->RecvBuf[TelnetSession::kRecvBufSize - 1], quint8('a'));
}

void TestTelnet::telnetLog_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("249 lines") << 249 << 250;
    QTest::newRow("250 lines: cleared") << 250 << 1;
    QTest::newRow("more than 250: cleared") << 600 << 1;
}

void TestTelnet::telnetLog()
{
    QFETCH(int, before);
    QFETCH(int, after);
    Fixture f;
    for (int k = 0; k < before; ++k)
        f.op.log << QString::number(k);
    f.telnet->TelnetLog(QStringLiteral("new"));
    QCOMPARE(f.op.log.size(), after);
    QCOMPARE(f.op.log.last(), QStringLiteral("new"));

    // Without a log it does nothing, and the data handler adds no line either.
    TelnetSession quiet(f.clock, nullptr, kPassword, QStringLiteral("127.0.0.1"), f.peer.Port());
    quiet.TelnetLog(QStringLiteral("lost"));
    quiet.Connected = 1;
    const quint8 b = 'x';
    quiet.IdTelnet1DataAvailable(&b, 1);
    QCOMPARE(quiet.RecvPos, 1);
}

void TestTelnet::disconnect()
{
    Fixture f;
    QVERIFY(!f.telnet->TelnetDisconnect()); // not connected: nothing to do

    f.greet({"PASSWORD:"});
    QVERIFY(f.telnet->TelnetLogin());
    QVERIFY(f.telnet->TelnetDisconnect());
    QCOMPARE(f.telnet->Connected, 0);
    QTRY_COMPARE(f.peer.closedByClient, 1);

    // Data after the end of the connection do not reach the buffer.
    f.telnet->TelnetResetReceive();
    const quint8 b = '>';
    f.telnet->IdTelnet1DataAvailable(&b, 1);
    QCOMPARE(f.telnet->RecvPos, 0);
}

void TestTelnet::tickTimeoutIsItsOwn()
{
    ManualClock clock(0xFFFFFF00u); // 256 ms before the tick count wraps
    TelnetSession telnet(clock, nullptr, kPassword, QStringLiteral("127.0.0.1"), 1);
    MainTick main(clock);
    QVERIFY(telnet.TelnetTickTimeout(0, 2000));
    clock.Advance(1500);
    main.TickTimeout(0, 0); // the main window's time-out restarts; this one keeps its start
    QVERIFY(!telnet.TelnetTickTimeout(1, 2000));
    QVERIFY(!telnet.TelnetTickTimeout(2, 0)); // any other mode: false, start kept
    clock.Advance(499);
    QVERIFY(!telnet.TelnetTickTimeout(1, 2000));
    clock.Advance(1);
    QVERIFY(telnet.TelnetTickTimeout(1, 2000));
    QVERIFY(!main.TickTimeout(1, 2000));
}

// Peers that are no gateway, or a broken one: the login ends by its own time
// limit whatever arrives, and the password goes out only after the prompt.
void TestTelnet::hostileGateway_data()
{
    QTest::addColumn<QList<QByteArray>>("greeting"); // the first part on connect, then one per second of the clock
    QTest::addColumn<bool>("negotiateForever");      // every answer of the tool gets a new request
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("promptAt"); // where the prompt lies in the receive buffer at the end; -1 none

    // Longer than the 16000-byte receive buffer, which wraps under it. The search
    // for the prompt's P only moves forward through the buffer, so a P that lands
    // behind it after a wrap is never seen. Whether the search has passed that
    // place depends on how the banner was cut into reads between the polls: sent
    // in one piece, loopback may hand over 64 KB in one read and jump past it.
    // Here the first 12000 bytes come on their own, as a gateway's segments would,
    // so the search stands at 12000 when the P lands at 102400 % 16000 = 6400: the
    // prompt is there, unseen, until the time limit.
    const QByteArray first(12000, 'x');
    const QByteArray rest = QByteArray(100 * 1024 - first.size(), 'x') + "PASSWORD:";
    QTest::newRow("100 KB banner, then the prompt") << QList<QByteArray>{first, rest} << false << false << 6400;
    QTest::newRow("endless option negotiation") << QList<QByteArray>{QByteArray("\xFF\xFD\x01", 3)} << true << false << -1;
    QTest::newRow("negotiation, then the prompt")
        << QList<QByteArray>{QByteArray("\xFF\xFD\x01\xFF\xFB\x03PASSWORD:")} << false << true << -1;
    QTest::newRow("binary noise") << QList<QByteArray>{QByteArray(4096, '\x80')} << false << false << -1;
}

void TestTelnet::hostileGateway()
{
    QFETCH(QList<QByteArray>, greeting);
    QFETCH(bool, negotiateForever);
    QFETCH(bool, result);
    QFETCH(int, promptAt);

    Fixture f;
    f.peer.onConnect = [&greeting](ScriptedPeer& p) { p.Send(greeting.constFirst()); };
    // The later parts go on the test clock, which only moves as the login polls: each
    // part arrives after the polls have seen the one before.
    qsizetype next = 1;
    f.clock.SetSecondTick([&] {
        if (next < greeting.size())
            f.peer.Send(greeting.at(next++));
    });
    int requests = 1;
    if (negotiateForever) {
        f.peer.onData = [&requests](ScriptedPeer& p, const QByteArray&) {
            ++requests;
            p.Send(QByteArray("\xFF\xFD", 2) + char(requests % 40));
        };
    }
    const quint32 t0 = f.clock.Now();
    const bool loggedIn = f.telnet->TelnetLogin();
    const quint32 elapsed = f.clock.Now() - t0;
    QCOMPARE(loggedIn, result);
    QCOMPARE(next, greeting.size()); // every part went out before the login ended
    QVERIFY2(elapsed <= quint32(TelnetSession::kAnswerTimeoutMs) + 100, qPrintable(QString::number(elapsed)));
    if (promptAt >= 0 && !loggedIn) {
        // It had come in before the time limit.
        QCOMPARE(f.telnet->RecvPos, promptAt + 9);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.telnet->RecvBuf.data()) + promptAt, 9), QByteArray("PASSWORD:"));
    }
    QTest::qWait(30);
    QCOMPARE(f.peer.received.contains(kPassword.toLatin1()), loggedIn);
    if (negotiateForever)
        QVERIFY2(requests > 10, qPrintable(QString::number(requests))); // it did go on while the login waited
}

QTEST_GUILESS_MAIN(TestTelnet)
#include "tst_telnet.moc"
