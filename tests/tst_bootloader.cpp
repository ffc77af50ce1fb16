// The boot loader's byte commands against a scripted boot loader on loopback:
// what goes on the wire, what counts as an answer, and the time-outs.
#include <QtTest>

#include "support/EngineRig.h"
#include "update/Crc16.h"

using namespace vx5;
using vx5::test::Bytes;
using vx5::test::EngineRig;

namespace {

// An image whose CRC is forced to the given value by its last two bytes.
QByteArray imageWithCrc(quint16 wanted)
{
    // The CRC is forced by brute force. The register is run over the first 0xA000 bytes and over
    // 0xC000 up to the last two bytes. Then each of the 65536 possible tails is tried.
    QByteArray image = test::MakeTestImage();
    const auto* p = reinterpret_cast<const std::uint8_t*>(image.constData());
    std::uint16_t reg = kCrc16Init;
    reg = Crc16Update(reg, p, 0xA000);
    reg = Crc16Update(reg, p + 0xC000, 0x20000 - 0xC000 - 2);
    for (int v = 0; v < 0x10000; ++v) {
        const std::uint8_t tail[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        // The tail is fed low byte first: a value v is tried as bytes (v & 0xFF, v >> 8). The
        // first value whose final CRC matches is written into the image's last two bytes.
        if (Crc16Final(Crc16Update(reg, tail, 2)) == wanted) {
            image[0x1FFFE] = static_cast<char>(tail[0]);
            image[0x1FFFF] = static_cast<char>(tail[1]);
            return image;
        }
    }
    // An empty result means that no tail gave the wanted CRC; verifyCrc checks for this before it
    // uses the image.
    return {};
}

// The boot loader listening at 9600 bps behind a gateway at 9600, link open.
struct BootRig : EngineRig {
    explicit BootRig(QByteArray image = test::MakeTestImage(), int realBlockMs = 2)
        : EngineRig(std::move(image), realBlockMs)
    {
        // The fake answers as the boot loader, and both of its speed codes start at 0. The link
        // therefore works from the first byte, with no speed change in between.
        fake.mode = test::FakeGateway::Mode::Boot;
        fake.bootCode = 0;
        fake.gatewayCode = 0;
        MakeTelnet();
    }
    // True only when OpenSocket returns exactly 1; any other value counts as a failure here.
    bool open() { return engine.link.OpenSocket() == 1; }
};

} // namespace

class TestBootLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void speedTable_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("code");
        // Index 0 has no speed. Indexes 1 to 4 map to 0xB1 to 0xB4 with gateway codes 1 to 4. Both
        // 5 and -1 fall back to 0xB0 with code 0.
        QTest::newRow("0 fails") << 0 << false << 0 << 0;
        QTest::newRow("1 19200") << 1 << true << 0xB1 << 1;
        QTest::newRow("2 38400") << 2 << true << 0xB2 << 2;
        QTest::newRow("3 57600") << 3 << true << 0xB3 << 3;
        QTest::newRow("4 115200") << 4 << true << 0xB4 << 4;
        QTest::newRow("5 9600") << 5 << true << 0xB0 << 0;
        QTest::newRow("-1 9600") << -1 << true << 0xB0 << 0;
    }
    void speedTable()
    {
        QFETCH(int, index);
        QFETCH(bool, valid);
        QFETCH(int, command);
        QFETCH(int, code);
        // c and g start at values no valid row expects for every field, so the compare shows that
        // BootSpeedFor wrote them.
        quint8 c = 0;
        int g = -1;
        QCOMPARE(BootLoader::BootSpeedFor(index, c, g), valid);
        if (valid) {
            QCOMPARE(int(c), command);
            QCOMPARE(g, code);
        }
    }

    // Only the byte after the sixteen fillers decides; the first answer is taken whatever it is.
    void sync_data()
    {
        QTest::addColumn<int>("firstAnswer");
        QTest::addColumn<int>("syncAnswer");
        QTest::addColumn<bool>("ok");
        QTest::newRow("B0 then B0") << 0xB0 << 0xB0 << true;
        QTest::newRow("00 then B0") << 0x00 << 0xB0 << true;
        QTest::newRow("55 then B0") << 0x55 << 0xB0 << true;
        QTest::newRow("B0 then 55") << 0xB0 << 0x55 << false;
        QTest::newRow("B0 then nothing") << 0xB0 << -1 << false;
    }
    void sync()
    {
        QFETCH(int, firstAnswer);
        QFETCH(int, syncAnswer);
        QFETCH(bool, ok);
        BootRig rig;
        // The gateway starts at code 2. The single entry 0 in speedCodes shows that the sync
        // switched it once, to code 0, and no further.
        rig.fake.gatewayCode = 2; // the R/W's normal speed: the sync moves the gateway to 9600
        rig.fake.firstSyncAnswer = quint8(firstAnswer);
        rig.fake.syncAnswer = syncAnswer;
        QCOMPARE(rig.engine.boot.SyncBootLoader(), ok);
        QCOMPARE(rig.fake.speedCodes, QList<int>{0});
        // Whatever the answers are, the wire carries one 0xB0 and then sixteen zero bytes.
        QCOMPARE(rig.fake.bridged, Bytes({0xB0}) + QByteArray(16, '\0'));
    }

    void changeSpeed()
    {
        BootRig rig;
        QVERIFY(rig.engine.boot.ChangeBootSpeed());
        // The gateway goes to code 0 for the sync and then to code 3, and the boot loader ends at
        // code 3 as well, so both sides match again.
        QCOMPARE(rig.fake.speedCodes, (QList<int>{0, 3}));
        QCOMPARE(rig.fake.bootCode, 3);
        QVERIFY(rig.engine.link.IsConnected());
        QVERIFY(rig.op.infos.isEmpty());
    }

    void changeSpeedFails_data()
    {
        QTest::addColumn<int>("baudEcho");
        QTest::addColumn<int>("syncAnswer");
        QTest::addColumn<int>("bootSpeedIndex");
        // The rows fail in different ways: a wrong echo to the baud byte, no sync answer at all,
        // or an index with no speed.
        QTest::newRow("echo B2 to B3") << 0xB2 << 0xB0 << 3;
        QTest::newRow("no sync") << -1 << -1 << 3;
        QTest::newRow("index 0") << -1 << 0xB0 << 0;
        QTest::newRow("echo B3 to B4") << 0xB3 << 0xB0 << 4;
    }
    void changeSpeedFails()
    {
        QFETCH(int, baudEcho);
        QFETCH(int, syncAnswer);
        QFETCH(int, bootSpeedIndex);
        BootRig rig;
        rig.fake.baudEcho = baudEcho;
        rig.fake.syncAnswer = syncAnswer;
        rig.engine.state.BootSpeedIndex = bootSpeedIndex;
        // Every failure shows the same single info message, and the gateway never leaves code 0.
        QVERIFY(!rig.engine.boot.ChangeBootSpeed());
        QCOMPARE(rig.op.infos, QStringList{QStringLiteral("ボーレイトが変更できませんでした。接続を再確認してください")});
        QCOMPARE(rig.fake.speedCodes, QList<int>{0}); // the gateway never goes to the new speed
        // Only a baud command that went out can have failed its echo.
        QCOMPARE(rig.engine.boot.BaudEchoFailed(), syncAnswer == 0xB0 && bootSpeedIndex != 0);
    }

    void changeSpeedWithoutLink()
    {
        BootRig rig;
        // The short socket time-out keeps the refused connect quick. With no link, nothing may be
        // bridged and exactly one info message is shown.
        rig.engine.state.ConnParams.ClientPort = 1; // nothing listens there
        rig.engine.state.SocketTimeout = 500;
        QVERIFY(!rig.engine.boot.ChangeBootSpeed());
        QCOMPARE(rig.op.infos.size(), 1);
        QVERIFY(rig.fake.bridged.isEmpty());
    }

    void idCodeFromSecretsNeverLogged()
    {
        Secrets secrets = EngineRig::TestSecrets();
        // The ID code is a distinctive string, so any leak into the texts the operator sees can be
        // found by a plain search.
        secrets.idCode = QStringLiteral("Zq7#Kp2");
        EngineRig rig(test::MakeTestImage(), 2, secrets);
        rig.fake.mode = test::FakeGateway::Mode::Boot;
        QVERIFY(rig.engine.link.OpenSocket());
        // ReplyReceived is preset to 1, so the compare below shows that SendIdCode resets it.
        rig.engine.state.ReplyReceived = 1;
        rig.engine.boot.SendIdCode();
        QCOMPARE(rig.engine.state.ReplyReceived, 0);
        const quint16 status = rig.engine.boot.ReadStatus();
        QCOMPARE(status & 0x0C00, 0x0C00);
        // The first 12 bridged bytes are five leading bytes followed by the seven characters of
        // the code.
        QCOMPARE(rig.fake.bridged.left(12), Bytes({0x9E, 0xDF, 0xFF, 0x00, 0x07}) + QByteArray("Zq7#Kp2"));
        for (const QString& line : rig.op.allLog + rig.op.statusHistory + rig.op.infos + rig.op.errors)
            QVERIFY(!line.contains(QStringLiteral("Zq7#Kp2")));
    }

    void readStatus_data()
    {
        QTest::addColumn<bool>("threeBytes");
        QTest::addColumn<bool>("silent");
        QTest::newRow("two bytes") << false << false;
        QTest::newRow("three bytes") << true << false;
        QTest::newRow("no answer") << false << true;
    }
    void readStatus()
    {
        QFETCH(bool, threeBytes);
        QFETCH(bool, silent);
        // A silent fake gets realBlockMs 0, so ManualClock only pumps the events. The three-second
        // time-out then passes in fake time at once.
        BootRig rig(test::MakeTestImage(), silent ? 0 : 2); // nothing to wait for when silent
        QVERIFY(rig.open());
        rig.fake.threeByteStatus = threeBytes;
        rig.fake.statusSilent = silent;
        rig.engine.boot.SendIdCode(); // accepted: bits 0x0C00 in the answer
        const quint32 start = rig.clock.Now();
        const quint16 status = rig.engine.boot.ReadStatus();
        const quint32 took = rig.clock.Now() - start;
        QCOMPARE(rig.fake.bridged.right(1), Bytes({0x70}));
        if (!threeBytes && !silent) {
            // Two status bytes give 0x0C80 within a second. A three-byte answer is treated like no
            // answer: status 0, ReplyReceived 0, and a wait of 3000 to 3099 ms.
            QCOMPARE(status, quint16(0x0C80));
            QCOMPARE(rig.engine.state.ReplyReceived, 1);
            QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        } else {
            QCOMPARE(status, quint16(0));
            QCOMPARE(rig.engine.state.ReplyReceived, 0);
            QVERIFY2(took >= 3000 && took < 3100, qPrintable(QString::number(took)));
        }
    }

    // The second tick counts the erase's and the page program's waits down to 0, not past it.
    void timer1Countdown_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("zero stays") << 0 << 0;
        QTest::newRow("ten to nine") << 10 << 9;
    }
    void timer1Countdown()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        UpdateState s;
        s.TimerCountdown = before;
        // Timer1Timer decreases the countdown by one per call and leaves 0 at 0.
        s.Timer1Timer();
        QCOMPARE(s.TimerCountdown, after);
    }

    void erase_data()
    {
        QTest::addColumn<bool>("eraseError");
        QTest::addColumn<int>("busyPolls");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("tail");
        // Each busy poll adds one more 0x70 to the tail. "busy twice" ends with three of them, the
        // last one answered as ready.
        QTest::newRow("ready at once") << false << 0 << false << true << Bytes({0xA7, 0xD0, 0x70});
        QTest::newRow("busy twice") << false << 2 << false << true << Bytes({0xA7, 0xD0, 0x70, 0x70, 0x70});
        QTest::newRow("erase error") << true << 0 << false << false << Bytes({0xA7, 0xD0, 0x70, 0x50});
        // In the failing rows without an erase error, only the last two bytes are checked. The
        // number of polls depends on the timing, but 0x50 must never be sent.
        QTest::newRow("never ready") << false << 1000000 << false << false << Bytes({0x70, 0x70});
        QTest::newRow("no answer") << false << 0 << true << false << Bytes({0x70, 0x70});
    }
    void erase()
    {
        QFETCH(bool, eraseError);
        QFETCH(int, busyPolls);
        QFETCH(bool, silent);
        QFETCH(bool, ok);
        QFETCH(QByteArray, tail);
        BootRig rig(test::MakeTestImage(), silent ? 0 : 2);
        QVERIFY(rig.open());
        rig.fake.eraseError = eraseError;
        rig.fake.busyPolls = busyPolls;
        rig.fake.statusSilent = silent;
        const quint32 start = rig.clock.Now();
        QCOMPARE(rig.engine.boot.EraseAll(), ok);
        const quint32 took = rig.clock.Now() - start;
        // QTRY keeps spinning the event loop until the last byte has arrived at the fake or the
        // wait runs out.
        QTRY_VERIFY(rig.fake.bridged.endsWith(tail)); // the last byte may still be on its way
        QVERIFY(rig.fake.bridged.startsWith(Bytes({0xA7, 0xD0})));
        QVERIFY(took >= 1000);
        if (!ok && !eraseError) {
            // The countdown ends it: one second plus 9 to 10 ticks, plus at most one status wait.
            QVERIFY2(took >= 10000 && took <= 1000 + 10000 + 3000 + 400, qPrintable(QString::number(took)));
            QVERIFY(!rig.fake.bridged.contains(char(0x50)));
        }
    }

    void programPageOnWire_data()
    {
        QTest::addColumn<quint32>("page");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("address");
        // The header is 0x41 followed by the page number, low byte first. The address shown is
        // page × 256 in eight hex digits: 0x23F gives 00023F00.
        QTest::newRow("0x40") << quint32(0x40) << Bytes({0x41, 0x40, 0x00}) << QStringLiteral("00004000");
        QTest::newRow("0x100") << quint32(0x100) << Bytes({0x41, 0x00, 0x01}) << QStringLiteral("00010000");
        QTest::newRow("0x23F") << quint32(0x23F) << Bytes({0x41, 0x3F, 0x02}) << QStringLiteral("00023F00");
        QTest::newRow("0xAB") << quint32(0xAB) << Bytes({0x41, 0xAB, 0x00}) << QStringLiteral("0000AB00");
    }
    void programPageOnWire()
    {
        QFETCH(quint32, page);
        QFETCH(QByteArray, header);
        QFETCH(QString, address);
        const QByteArray image = test::MakeTestImage();
        BootRig rig(image);
        QVERIFY(rig.open());
        rig.engine.boot.ProgramPage(page);
        QVERIFY(rig.engine.boot.WaitProgramDone());
        // Image offset 0 stands for address 0x4000, so page 0x40 takes the first 256 bytes. One
        // 0x70 status poll follows the page.
        QCOMPARE(rig.fake.bridged, header + image.mid(int(page * 256 - 0x4000), 256) + Bytes({0x70}));
        QCOMPARE(rig.op.address, address);
    }

    void programWait_data()
    {
        QTest::addColumn<int>("busyPolls");
        QTest::addColumn<bool>("programError");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("ok");
        QTest::newRow("busy three times") << 3 << false << false << true;
        QTest::newRow("program error") << 0 << true << false << false;
        QTest::newRow("no answer") << 0 << false << true << false;
    }
    void programWait()
    {
        QFETCH(int, busyPolls);
        QFETCH(bool, programError);
        QFETCH(bool, silent);
        QFETCH(bool, ok);
        BootRig rig(test::MakeTestImage(), silent ? 0 : 2);
        QVERIFY(rig.open());
        rig.fake.busyPolls = busyPolls;
        // The fake fails only the page chosen here, and that page is the one programmed below.
        rig.fake.programErrorPage = programError ? 0x50 : -1;
        rig.fake.statusSilent = silent;
        rig.engine.boot.ProgramPage(0x50);
        const quint32 start = rig.clock.Now();
        QCOMPARE(rig.engine.boot.WaitProgramDone(), ok);
        const quint32 took = rig.clock.Now() - start;
        if (programError)
            QTRY_COMPARE(rig.fake.bridged.mid(259), Bytes({0x70, 0x50}));
        // Offset 259 skips the three header bytes and the 256 data bytes, so after holds only the
        // polls: four 0x70 for three busy polls.
        const QByteArray after = rig.fake.bridged.mid(259);
        if (ok)
            QCOMPARE(after, QByteArray(busyPolls + 1, char(0x70)));
        if (silent) {
            // Only the countdown ends it: 19 to 20 ticks, plus at most one status wait.
            QVERIFY2(took >= 19000 && took <= 20000 + 3000, qPrintable(QString::number(took)));
            QVERIFY(!after.contains(char(0x50)));
        }
    }

    void verifyCrc_data()
    {
        QTest::addColumn<int>("reported");
        QTest::addColumn<bool>("ok");
        QTest::newRow("34 12 is 0x1234") << 0x1234 << true;
        // The bytes "34 12" must read as 0x1234. A fake that reports 0x3412 must fail, which shows
        // that the byte order is checked.
        QTest::newRow("bytes swapped") << 0x3412 << false;
        QTest::newRow("no answer") << -2 << false;
    }
    void verifyCrc()
    {
        QFETCH(int, reported);
        QFETCH(bool, ok);
        const QByteArray image = imageWithCrc(0x1234);
        QVERIFY(!image.isEmpty());
        QCOMPARE(FirmwareImage(image).ImageCrc(), quint16(0x1234));
        BootRig rig(image, reported == -2 ? 0 : 2);
        QVERIFY(rig.open());
        if (reported == -2)
            rig.fake.mode = test::FakeGateway::Mode::Normal; // nobody answers 0x9F
        else
            rig.fake.crcOverride = reported;
        const quint32 start = rig.clock.Now();
        rig.engine.state.ReplyReceived = 1;
        QCOMPARE(rig.engine.boot.VerifyCrc(), ok);
        // ReplyReceived was preset to 1, and VerifyCrc leaves it at 0 in every row, whether it
        // passes or not.
        QCOMPARE(rig.engine.state.ReplyReceived, 0);
        QCOMPARE(rig.fake.bridged, Bytes({0x9F}));
        if (reported == -2)
            QVERIFY(rig.clock.Now() - start >= 3000);
    }

    void restart()
    {
        BootRig rig;
        QVERIFY(rig.open());
        rig.engine.boot.SendRestart();
        // The first restart is answered by the boot loader. The second is sent after it and gets
        // no answer, so ReplyReceived falls back to 0.
        QCOMPARE(rig.engine.state.ReplyReceived, 1);
        QCOMPARE(rig.fake.bridged, Bytes({0x9D}));
        rig.engine.boot.SendRestart(); // the normal firmware does not answer it
        QCOMPARE(rig.engine.state.ReplyReceived, 0);
    }

    void singleByteCommands()
    {
        BootRig rig;
        QVERIFY(rig.open());
        rig.engine.boot.ClearStatus();
        rig.engine.boot.SendLockBit();
        // No answer is awaited for these two commands. QTRY waits until both bytes have reached
        // the fake, in the order they were sent.
        QTRY_COMPARE(rig.fake.bridged, Bytes({0x50, 0x75}));
    }
};

QTEST_GUILESS_MAIN(TestBootLoader)
#include "tst_bootloader.moc"
