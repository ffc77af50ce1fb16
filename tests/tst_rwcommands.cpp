// The R/W's commands over a real loopback link: frames as sent, counted replies,
// the framed operation-mode reply, program mode and the model check.
#include <QtTest>

#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "protocol/Frame.h"
#include "protocol/RwCommands.h"
#include "support/ManualClock.h"
#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"

using namespace vx5;
using vx5::test::ManualClock;
using vx5::test::RecordingLog;
using vx5::test::ScriptedPeer;

namespace {

enum Op { RomNoRead, RomRead, ModelName, OpModeDiscovery, OpModeOption, ProgramMode };

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The 17-byte reply of the ROM version and model name requests: one skipped data byte, then the text.
QByteArray textReply(const QByteArray& nine)
{
    return BuildCommandFrame('0', QByteArray(1, '\0') + nine);
}

// A link connected to a scripted R/W that answers the first command it receives.
struct Fixture {
    Fixture()
    {
        peer.onData = [this](ScriptedPeer& p, const QByteArray&) {
            if (answered)
                return;
            answered = true;
            p.SendParts(answer);
        };
        state.ConnParams.IPAddress = QStringLiteral("127.0.0.1");
        state.ConnParams.ClientPort = peer.Port();
        state.ReplyReceived = -1; // neither value, so that every change shows
        link.SetOnReopen([this] { reader.Reset(); });
    }
    bool open() { return link.OpenSocket() == 1; }

    bool run(Op which)
    {
        switch (which) {
        case RomNoRead: return rw.GetRomVersion(false);
        case RomRead: return rw.GetRomVersion(true);
        case ModelName: return rw.GetModelName(true);
        case OpModeDiscovery: return rw.SetOperationMode(0, 0, 8, 0, false);
        case OpModeOption: return rw.SetOperationMode(1, 2, 3, 0xABCD, true);
        case ProgramMode: return rw.EnterProgramMode();
        }
        return false;
    }

    ScriptedPeer peer;
    QList<QByteArray> answer; // sent in parts, 20 ms apart
    bool answered = false;
    ManualClock clock;
    RecordingLog op;
    struct : LinkState, RwState {
    } state;
    const QString accessCode = QStringLiteral("417050815"); // the built-in key
    MainTick tick{clock};
    SocketLink link{clock, tick, op, state};
    ReplyReader reader{link, op};
    RwCommands rw{link, reader, tick, clock, op, state, accessCode};
};

QString text(const std::array<char, 20>& buf)
{
    return QString::fromLatin1(buf.data());
}

} // namespace

class TestRwCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesOnTheWire_data();
    void framesOnTheWire();
    void countedReply_data();
    void countedReply();
    void checkModel_data();
    void checkModel();
    void enterProgramMode_data();
    void enterProgramMode();
    void enterProgramModeNotConnected();
    void setOperationMode_data();
    void setOperationMode();
    void checkRomVersionSendsNothing();
};

void TestRwCommands::framesOnTheWire_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("ROM version") << int(RomRead) << hex("02004F02900003E60D");
    QTest::newRow("model name") << int(ModelName) << hex("02004F019303E80D");
    QTest::newRow("operation mode, discovery") << int(OpModeDiscovery) << hex("02004E0700000008010000" "03630D");
    QTest::newRow("operation mode, option and word") << int(OpModeOption)
                                                     << hex("02004E0710010203" "01ABCD" "03E90D");
    // 9B and the built-in access code 417050815 as ASCII digits.
    QTest::newRow("program mode") << int(ProgramMode) << hex("02004E0A9B" "343137303530383135" "03C70D");
}

void TestRwCommands::framesOnTheWire()
{
    QFETCH(int, op);
    QFETCH(QByteArray, frame);
    Fixture f; // the R/W stays silent: every command runs into its time-out
    QVERIFY(f.open());
    const quint32 t0 = f.clock.Now();
    QVERIFY(!f.run(Op(op)));
    QVERIFY(f.clock.Now() - t0 >= quint32(RwCommands::kReplyTimeoutMs));
    QTRY_COMPARE(f.peer.received.toHex(' '), frame.toHex(' '));
    QVERIFY(f.op.log.isEmpty()); // a time-out is the caller's to report
}

void TestRwCommands::countedReply_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("replyReceived");
    QTest::addColumn<int>("unread");
    QTest::addColumn<QString>("stored"); // RomVersion or ModelName afterwards
    QTest::addColumn<QStringList>("log");

    const QByteArray version = textReply("V1.02.03A");
    const QByteArray model = textReply("M417     ");
    QTest::newRow("ROM version, 17 bytes not read") << int(RomNoRead) << version << true << 1 << 17 << "OLD"
                                                    << QStringList{};
    QTest::newRow("ROM version, 17 bytes read") << int(RomRead) << version << true << 1 << 3 << "V1.02.03A"
                                                << QStringList{"ROM Version : V1.02.03A"};
    QTest::newRow("ROM version, 16 bytes") << int(RomRead) << version.left(16) << false << 0 << 16 << "OLD"
                                           << QStringList{};
    QTest::newRow("model name, 17 bytes") << int(ModelName) << model << true << 1 << 3 << "M417     "
                                          << QStringList{"Module : M417     "};
    QTest::newRow("model name, 16 bytes") << int(ModelName) << model.left(16) << false << 0 << 16 << "OLD"
                                          << QStringList{};
    // Counted replies are taken by position, not checked as frames.
    QTest::newRow("model name, garbage") << int(ModelName) << QByteArray("abcdefghijklmnopq") << true << 1 << 3
                                         << "fghijklmn" << QStringList{"Module : fghijklmn"};
}

void TestRwCommands::countedReply()
{
    QFETCH(int, op);
    QFETCH(QByteArray, answer);
    QFETCH(bool, result);
    QFETCH(int, replyReceived);
    QFETCH(int, unread);
    QFETCH(QString, stored);
    QFETCH(QStringList, log);

    Fixture f;
    qstrcpy(f.state.RomVersion.data(), "OLD");
    qstrcpy(f.state.ModelName.data(), "OLD");
    // Split in two, so the count has to build up over several polls.
    f.answer = {answer.left(7), answer.mid(7)};
    QVERIFY(f.open());
    QCOMPARE(f.run(Op(op)), result);
    QCOMPARE(f.state.ReplyReceived, replyReceived);
    QCOMPARE(f.link.RxCount(), unread);
    QCOMPARE(text(op == ModelName ? f.state.ModelName : f.state.RomVersion), stored);
    QCOMPARE(f.op.log, log);
}

void TestRwCommands::checkModel_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: the R/W stays silent
    QTest::addColumn<bool>("supported");
    QTest::addColumn<int>("replyReceived");

    QTest::newRow("supported model") << textReply("M417     ") << true << 1;
    QTest::newRow("last character differs") << textReply("M417    X") << false << 1;
    QTest::newRow("another model") << textReply("M418     ") << false << 1;
    // The padding may be missing, but the name itself must be there whole.
    QTest::newRow("name without padding") << textReply(QByteArray("M417\0\0\0\0\0", 9)) << true << 1;
    QTest::newRow("name cut in the padding") << textReply(QByteArray("M417  \0\0\0", 9)) << true << 1;
    QTest::newRow("name cut short") << textReply(QByteArray("M41\0\0\0\0\0\0", 9)) << false << 1;
    QTest::newRow("one letter") << textReply(QByteArray("M\0\0\0\0\0\0\0\0", 9)) << false << 1;
    QTest::newRow("shorter name, not a prefix") << textReply(QByteArray("M5\0\0\0\0\0\0\0", 9)) << false << 1;
    // An empty name identifies nothing and must never pass as the supported model.
    QTest::newRow("empty name") << textReply(QByteArray(9, '\0')) << false << 1;
    // A stored name from an earlier read does not count without a reply.
    QTest::newRow("no reply") << QByteArray() << false << 0;
}

void TestRwCommands::checkModel()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, supported);
    QFETCH(int, replyReceived);

    Fixture f;
    qstrcpy(f.state.ModelName.data(), "M417     ");
    if (!answer.isEmpty())
        f.answer = {answer};
    QVERIFY(f.open());
    QCOMPARE(f.rw.CheckModel(false), supported);
    QCOMPARE(f.state.ReplyReceived, replyReceived);
    QVERIFY(f.op.log.isEmpty()); // the name is logged only when asked for
}

void TestRwCommands::enterProgramMode_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("replyReceived");
    QTest::newRow("accepted, 6 bytes") << hex("020030000335") << true << 1;
    QTest::newRow("code '1'") << hex("020031000336") << false << 1;
    QTest::newRow("5 bytes") << hex("0200300003") << false << 0;
    QTest::newRow("silent") << QByteArray() << false << 0;
}

void TestRwCommands::enterProgramMode()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, result);
    QFETCH(int, replyReceived);
    Fixture f;
    if (!answer.isEmpty())
        f.answer = {answer.left(3), answer.mid(3)};
    QVERIFY(f.open());
    QCOMPARE(f.rw.EnterProgramMode(), result);
    QCOMPARE(f.state.ReplyReceived, replyReceived);
    QVERIFY(f.op.log.isEmpty());
}

void TestRwCommands::enterProgramModeNotConnected()
{
    Fixture f; // never opened
    f.link.RxWriteIndex = 5;
    const quint32 t0 = f.clock.Now();
    QVERIFY(!f.rw.EnterProgramMode());
    QCOMPARE(f.clock.Now(), t0); // no wait at all
    QCOMPARE(f.state.ReplyReceived, -1);
    QCOMPARE(f.link.RxCount(), 0); // unread bytes discarded all the same
    QCOMPARE(f.peer.accepted, 0);
}

void TestRwCommands::setOperationMode_data()
{
    QTest::addColumn<QList<QByteArray>>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("sumErrors");
    const QByteArray ok = BuildCommandFrame('0', {});
    QByteArray badSum = ok;
    badSum[5] = char(badSum.at(5) ^ 0x01);
    QTest::newRow("accepted") << QList<QByteArray>{ok} << true << 0;
    QTest::newRow("accepted, in parts") << QList<QByteArray>{ok.left(2), ok.mid(2, 3), ok.mid(5)} << true << 0;
    QTest::newRow("good frame, other code") << QList<QByteArray>{BuildCommandFrame('1', {})} << false << 0;
    QTest::newRow("bad SUM") << QList<QByteArray>{badSum} << false << 1;
    QTest::newRow("other code, then accepted") << QList<QByteArray>{BuildCommandFrame('2', {}), ok} << true << 0;
}

void TestRwCommands::setOperationMode()
{
    QFETCH(QList<QByteArray>, answer);
    QFETCH(bool, result);
    QFETCH(int, sumErrors);
    Fixture f;
    f.answer = answer;
    QVERIFY(f.open());
    const quint32 t0 = f.clock.Now();
    QCOMPARE(f.run(OpModeDiscovery), result);
    if (!result)
        QVERIFY(f.clock.Now() - t0 >= quint32(RwCommands::kReplyTimeoutMs));
    QCOMPARE(f.state.ReplyReceived, -1); // not this command's to set
    QCOMPARE(f.op.log.count(QStringLiteral("SUM EEROR")), sumErrors);
    QCOMPARE(f.op.log.size(), sumErrors);
}

void TestRwCommands::checkRomVersionSendsNothing()
{
    Fixture f;
    QVERIFY(f.open());
    const quint32 t0 = f.clock.Now();
    QVERIFY(f.rw.CheckRomVersion());
    QCOMPARE(f.clock.Now(), t0);
    QTest::qWait(20); // anything sent would have reached the peer by now
    QCOMPARE(f.peer.received, QByteArray());
    QCOMPARE(f.state.ReplyReceived, -1);
    QVERIFY(f.op.log.isEmpty());
}

QTEST_GUILESS_MAIN(TestRwCommands)
#include "tst_rwcommands.moc"
