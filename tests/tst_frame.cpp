// The R/W command frame: checksum, frame building, and the reply assembler fed
// through the link's receive ring.
#include <QtTest>

#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "protocol/Frame.h"
#include "support/ManualClock.h"
#include "support/RecordingLog.h"

using namespace vx5;
using vx5::test::ManualClock;
using vx5::test::RecordingLog;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

const QByteArray kEmptyCall; // a ReceiveReply call that finds no bytes

struct Fixture {
    ManualClock clock;
    RecordingLog op;
    LinkState state;
    MainTick tick{clock};
    SocketLink link{clock, tick, op, state};
    ReplyReader reader{link, op};

    // Stores bytes in the ring as the link's read event does.
    void feed(const QByteArray& bytes)
    {
        for (char c : bytes) {
            link.ReceiveBuffer[std::size_t(link.RxWriteIndex)] = quint8(c);
            link.RxWriteIndex = (link.RxWriteIndex + 1) % SocketLink::kRingSize;
        }
    }
};

} // namespace

class TestFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void calcSum_data();
    void calcSum();
    void buildCommandFrame_data();
    void buildCommandFrame();
    void receiveReply_data();
    void receiveReply();
};

void TestFrame::calcSum_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("sum");
    QTest::newRow("ROM version") << hex("02004F02900003") << 0xE6;
    QTest::newRow("model name") << hex("02004F019303") << 0xE8;
    QTest::newRow("operation mode") << hex("02004E070000000801000003") << 0x63;
    // 02 + 00 + FF + 01 + FF + 03 = 0x204: only the low 8 bits remain.
    QTest::newRow("wraps modulo 256") << hex("0200FF01FF03") << 0x04;
    // SUM and CR positions are not part of the sum.
    QTest::newRow("ignores SUM and CR") << hex("02004F029000037A0D") << 0xE6;
}

void TestFrame::calcSum()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, sum);
    QCOMPARE(int(CalcSum(reinterpret_cast<const quint8*>(frame.constData()))), sum);
}

void TestFrame::buildCommandFrame_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("ROM version") << 0x4F << hex("9000") << hex("02004F02900003E60D");
    QTest::newRow("model name") << 0x4F << hex("93") << hex("02004F019303E80D");
    QTest::newRow("operation mode") << 0x4E << hex("00000008010000") << hex("02004E070000000801000003630D");
    QTest::newRow("no data") << 0x4F << QByteArray() << hex("02004F0003540D");
}

void TestFrame::buildCommandFrame()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, frame);
    QCOMPARE(BuildCommandFrame(quint8(command), data).toHex(' '), frame.toHex(' '));
}

void TestFrame::receiveReply_data()
{
    QTest::addColumn<int>("startIndex");     // where the ring's indices stand before the first call
    QTest::addColumn<QList<QByteArray>>("calls"); // bytes that arrive before each call
    QTest::addColumn<QList<int>>("trueAt");  // the calls that must return true; all others false
    QTest::addColumn<int>("sumErrors");

    // A reply has the command frame's layout, with the response code in the command's place.
    const QByteArray good = BuildCommandFrame('0', hex("00") + "V1.02.03A");
    const QByteArray l0 = BuildCommandFrame('0', {});

    QTest::newRow("L=0 frame, 7 bytes") << 0 << QList<QByteArray>{l0} << QList<int>{0} << 0;
    QTest::newRow("split across calls")
        << 0 << QList<QByteArray>{good.left(3), good.mid(3, 5), kEmptyCall, good.mid(8)} << QList<int>{3} << 0;
    QTest::newRow("noise before STX") << 0 << QList<QByteArray>{hex("55AA0D0300") + good} << QList<int>{0} << 0;
    QTest::newRow("across the ring's end") << SocketLink::kRingSize - 5 << QList<QByteArray>{good} << QList<int>{0}
                                           << 0;

    QByteArray badSum = good;
    badSum[badSum.size() - 2] = char(badSum.at(badSum.size() - 2) + 1);
    QTest::newRow("bad SUM") << 0 << QList<QByteArray>{badSum} << QList<int>{} << 1;
    QByteArray noEtx = BuildCommandFrame('0', hex("AA"));
    noEtx[5] = 0x04; // ETX replaced; SUM made right for the changed bytes
    noEtx[6] = char(CalcSum(reinterpret_cast<const quint8*>(noEtx.constData())));
    QTest::newRow("missing ETX") << 0 << QList<QByteArray>{noEtx} << QList<int>{} << 1;
    QTest::newRow("bad SUM then good frame") << 0 << QList<QByteArray>{badSum + good} << QList<int>{0} << 1;

    QTest::newRow("other response code is silent") << 0 << QList<QByteArray>{BuildCommandFrame('1', hex("00"))}
                                                   << QList<int>{} << 0;

    // The byte after a missing CR is dropped even when it is an STX, so the frame
    // that follows is lost; the one after that is taken.
    QByteArray noCr = l0;
    noCr[6] = 0x0E;
    QTest::newRow("missing CR loses next STX") << 0 << QList<QByteArray>{noCr, l0, l0} << QList<int>{2} << 0;
    QTest::newRow("missing CR, noise, then frame") << 0 << QList<QByteArray>{noCr + "x" + l0} << QList<int>{0}
                                                   << 0;

    // 100 empty calls count the idle countdown down; the 101st drops the partial frame.
    QList<QByteArray> keep{good.left(6)};
    for (int k = 0; k < 100; ++k)
        keep << kEmptyCall;
    keep << good.mid(6);
    QTest::newRow("100 empty calls keep a partial frame") << 0 << keep << QList<int>{101} << 0;
    QList<QByteArray> drop = keep;
    drop.insert(1, kEmptyCall);
    QTest::newRow("101st empty call drops it") << 0 << drop << QList<int>{} << 0;

    // The longest frame a length byte allows; STX values inside are plain data.
    QTest::newRow("L=255 with STX bytes as data")
        << 0 << QList<QByteArray>{BuildCommandFrame('0', QByteArray(255, char(kSTX)))} << QList<int>{0} << 0;
}

void TestFrame::receiveReply()
{
    QFETCH(int, startIndex);
    QFETCH(QList<QByteArray>, calls);
    QFETCH(QList<int>, trueAt);
    QFETCH(int, sumErrors);

    Fixture f;
    f.link.RxWriteIndex = f.link.RxReadIndex = startIndex;
    for (int k = 0; k < calls.size(); ++k) {
        f.feed(calls[k]);
        const bool got = f.reader.ReceiveReply();
        QVERIFY2(got == trueAt.contains(k), qPrintable(QStringLiteral("call %1").arg(k)));
        QCOMPARE(f.link.RxCount(), 0); // every call takes all unread bytes
        QVERIFY(f.reader.RxFrameCount <= ReplyReader::kReplyFrameSize);
    }
    QCOMPARE(f.op.log.count(QStringLiteral("SUM EEROR")), sumErrors);
    QCOMPARE(f.op.log.size(), sumErrors);
}

QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
