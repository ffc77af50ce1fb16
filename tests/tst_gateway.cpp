// The gateway speed change against a scripted loopback gateway: the lines sent,
// the log lines for every outcome, the data link closed, the close wait.
#include <QtTest>

#include "gateway/GatewayControl.h"
#include "gateway/TelnetSession.h"
#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "support/ManualClock.h"
#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"

using namespace vx5;
using vx5::test::ManualClock;
using vx5::test::RecordingLog;
using vx5::test::ScriptedPeer;

namespace {

const QString kOk = QStringLiteral("通信スピード変更　OK!!");
const QString kNg = QStringLiteral("通信スピード変更　NG!!");
const QString kSaveNg = QStringLiteral("SAVE　NG!!");
const QString kTimeOver = QStringLiteral("レスポンス待ち　タイムオーバー");
const QString kEarlier = QStringLiteral("earlier line");

// A gateway's Telnet port: prompt, password line, then each line echoed with its answer.
struct FakeGateway {
    FakeGateway()
    {
        peer.onConnect = [this](ScriptedPeer& p) { p.Send(greeting); };
        peer.onLine = [this](ScriptedPeer& p, const QString& line) {
            if (p.lines.size() == 1)
                return; // the password line: no answer
            // The echo is as long as the line; with markedEcho it is all '>', so only
            // an answer looked for after it is the real one.
            QByteArray answer = (markedEcho ? QByteArray(line.size(), '>') : line.toLatin1()) + "\r\n";
            if (line.isEmpty()) {
                if (!prompt)
                    return;
                answer += ">";
            } else if (line.startsWith(QLatin1String("bps="))) {
                answer += speedOk ? ">OK" : ">NG";
            } else if (line == QLatin1String("save")) {
                answer += saveOk ? ">OK" : ">NG";
            } else if (line == QLatin1String("exit")) {
                p.CloseConnection();
                return;
            }
            p.Send(answer);
        };
    }
    ScriptedPeer peer;
    QByteArray greeting = "\r\nGW-1 ready\r\nPASSWORD:";
    bool prompt = true;
    bool speedOk = true;
    bool saveOk = true;
    bool markedEcho = false;
};

// The log, plus the close wait's texts: what the gateway's speed change shows.
struct GatewayLog : RecordingLog, GatewayDisplay {
    void PrepareCloseWait(const QString& caption, const QString& line) override
    {
        closeWaitCaption = caption;
        closeWaitLine = line;
    }
    QString closeWaitCaption, closeWaitLine;
};

struct Fixture {
    explicit Fixture(int realBlockMs = 2) : clock(0, realBlockMs)
    {
        gateway.CreateTelnet(QStringLiteral("gwa"), QStringLiteral("127.0.0.1"), gw.peer.Port());
        state.ConnParams.IPAddress = QStringLiteral("127.0.0.1");
        state.ConnParams.ClientPort = bridge.Port();
        op.AddLog(kEarlier); // the log is never empty in the tool by now
    }
    FakeGateway gw;
    ScriptedPeer bridge; // the data bridge to the R/W
    ManualClock clock;
    GatewayLog op;
    LinkState state;
    MainTick tick{clock};
    SocketLink link{clock, tick, op, state};
    GatewayControl gateway{link, tick, clock, op, state};
};

} // namespace

class TestGateway : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void speedCommand_data();
    void speedCommand();
    void success_data();
    void success();
    void failures_data();
    void failures();
    void closeWaitIsBounded();
};

void TestGateway::speedCommand_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("command");
    QTest::newRow("0") << 0 << "bps=15";
    QTest::newRow("1") << 1 << "bps=16";
    QTest::newRow("2") << 2 << "bps=17";
    QTest::newRow("3") << 3 << "bps=18";
    QTest::newRow("4") << 4 << "bps=19";
    QTest::newRow("5") << 5 << "bps=15";
    QTest::newRow("-1") << -1 << "bps=15";
}

void TestGateway::speedCommand()
{
    QFETCH(int, code);
    QFETCH(QString, command);
    QCOMPARE(GatewayControl::SpeedCommand(code), command);
}

void TestGateway::success_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("markedEcho");
    QTest::newRow("code 1") << 1 << "bps=16" << false;
    QTest::newRow("code 3") << 3 << "bps=18" << false;
    QTest::newRow("code 7 falls back to 9600") << 7 << "bps=15" << false;
    QTest::newRow("a > inside the echo is not the answer") << 2 << "bps=17" << true;
}

void TestGateway::success()
{
    QFETCH(int, code);
    QFETCH(QString, command);
    QFETCH(bool, markedEcho);
    Fixture f;
    f.gw.markedEcho = markedEcho;
    QCOMPARE(f.link.OpenSocket(), 1);
    int linkOpenAtLogin = -1;
    f.gw.peer.onConnect = [&](ScriptedPeer& p) {
        linkOpenAtLogin = f.link.IsConnected();
        p.Send(f.gw.greeting);
    };

    f.gateway.GatewaySetSpeed(code);

    QCOMPARE(f.op.log, (QStringList{kEarlier, kOk})); // one line, nothing for save or exit
    QCOMPARE(f.gw.peer.lines, (QStringList{"gwa", "", command, "save", "exit"}));
    // Every line went out with CR LF LF: this gateway never speaks Telnet.
    QVERIFY(f.gw.peer.received.endsWith("exit\r\n\n"));
    QCOMPARE(linkOpenAtLogin, 0);
    QCOMPARE(f.link.IsConnected(), 0);
    QCOMPARE(f.gateway.Telnet()->Connected, 0);
    QCOMPARE(f.op.status, QStringLiteral("Telnet 終了待ち..."));
    QCOMPARE(f.op.closeWaitCaption, QStringLiteral("しばらくお待ちください"));
    QCOMPARE(f.op.closeWaitLine, QStringLiteral("Telnet 終了待ち..."));
    QVERIFY(!f.op.allLog.join(QLatin1Char('\n')).contains(QLatin1String("gwa"))); // the password stays secret
}

void TestGateway::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("speed rejected") << "speed" << QStringList{kEarlier, kNg} << QStringList{"gwa", "", "bps=17"};
    QTest::newRow("save rejected") << "save" << QStringList{kEarlier, kOk, kSaveNg}
                                   << QStringList{"gwa", "", "bps=17", "save"};
    // A missing prompt costs a time-out line; the change goes on.
    QTest::newRow("no prompt") << "prompt" << QStringList{kEarlier, kTimeOver, kOk}
                               << QStringList{"gwa", "", "bps=17", "save", "exit"};
    QTest::newRow("login refused") << "refused" << QStringList{kEarlier, kNg} << QStringList{};
    QTest::newRow("wrong prompt") << "greeting" << QStringList{kEarlier, kNg} << QStringList{};
    QTest::newRow("no Telnet object") << "none" << QStringList{kEarlier, kNg} << QStringList{};
}

void TestGateway::failures()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, log);
    QFETCH(QStringList, lines);

    Fixture f;
    f.gw.speedOk = fault != QLatin1String("speed");
    f.gw.saveOk = fault != QLatin1String("save");
    f.gw.prompt = fault != QLatin1String("prompt");
    if (fault == QLatin1String("refused"))
        f.gw.peer.StopListening();
    if (fault == QLatin1String("greeting"))
        f.gw.greeting = "Password:";
    if (fault == QLatin1String("none"))
        f.gateway.DropTelnet();
    QCOMPARE(f.link.OpenSocket(), 1);

    f.gateway.GatewaySetSpeed(2);

    QCOMPARE(f.op.log, log);
    QTest::qWait(20); // anything sent late would show now
    QCOMPARE(f.gw.peer.lines, lines);
    QCOMPARE(f.link.IsConnected(), 0);
    if (f.gateway.Telnet())
        QCOMPARE(f.gateway.Telnet()->Connected, 0);
}

void TestGateway::closeWaitIsBounded()
{
    Fixture f(0); // nothing real to wait for: the clock only pumps
    f.gateway.Telnet()->Connected = 1; // a connection whose end is never reported
    const quint32 t0 = f.clock.Now();
    QVERIFY(!f.gateway.GatewayClose());
    const quint32 elapsed = f.clock.Now() - t0;
    QVERIFY(elapsed >= 10000u);
    QVERIFY(elapsed < 10100u);

    f.gateway.Telnet()->Connected = 0;
    const quint32 t1 = f.clock.Now();
    QVERIFY(f.gateway.GatewayClose());
    QVERIFY(f.clock.Now() - t1 < 100u);
}

QTEST_GUILESS_MAIN(TestGateway)
#include "tst_gateway.moc"
