// The simulated R/W's boot loader over the data bridge: sync, baud, ID, status,
// erase, page program with flash semantics, CRC, restart, power cycle, and faults.
#include "support/TestImage.h"
#include "tst_sim_support.h"
#include "update/Crc16.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <functional>

using namespace simtest;
using vx5sim::Simulator;
namespace fl = vx5::flash;

namespace {

using Tweak = std::function<void(vx5sim::Config&)>;

// Converts a flash address to an index into the simulator's flash image by subtracting fl::kStart,
// so fl::kStart itself maps to index 0.
int offsetOf(quint32 address) { return int(address - fl::kStart); }

// Builds 256 bytes that differ per page and per salt, so a page written to the wrong place shows
// up in a comparison. For example, page 0x40 gives byte 0 = (64*31) & 0xFF = 0xC0 and byte 1 =
// 0xC7.
QByteArray pagePattern(int page, quint8 salt = 0)
{
    QByteArray d(256, 0);
    for (int i = 0; i < 256; ++i)
        d[i] = char((page * 31 + i * 7 + salt) & 0xFF);
    return d;
}

} // namespace

class TestSimBootLoader : public QObject {
    Q_OBJECT

private:
    // Recreated by boot() for each test and destroyed in cleanup(); the client below talks to this
    // simulator's data port.
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<Client> pc;

    // The R/W waiting in its boot loader at 9600 bps, the gateway at 9600, a client on the bridge.
    void boot(const Tweak& tweak = {})
    {
        // The client is released before the simulator, so its connection closes while the
        // simulator serving it still exists.
        pc.reset();
        sim.reset();
        vx5sim::Config c = testConfig();
        // Each test that calls boot() starts with the R/W already in its boot loader; tests that
        // need the normal firmware build their simulator themselves.
        c.startInBootLoader = true;
        if (tweak)
            tweak(c);
        sim = std::make_unique<Simulator>(c);
        QString error;
        // start() can fail, for example when a port is taken; its error text is shown in the
        // failure message.
        QVERIFY2(sim->start(&error), qPrintable(error));
        pc = std::make_unique<Client>();
        QVERIFY(pc->connectTo(sim->dataPort()));
    }

    // Sends the one-byte status request 0x70 and waits for exactly two reply bytes; the tests
    // compare these against values such as 800C, 000C or 900C.
    QByteArray status()
    {
        return pc->exchange(hex("70"), 2);
    }

    // Sends the ID command and checks that the status becomes 800C. Erase, page program and CRC
    // tests depend on this, since the shown cases refuse those commands before the ID.
    void acceptId()
    {
        pc->send(idCommand());
        QCOMPARE(status(), hex("800C"));
    }

private Q_SLOTS:
    // Runs after every test function and data row, so nothing carries over between rows.
    void cleanup()
    {
        pc.reset();
        sim.reset();
    }

    void sync_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("answer");
        // One 0xB0 is expected for every full group of 16 zeros: 15 gives none, 17 still gives
        // one, and 32 gives two.
        QTest::newRow("15 zeros: nothing") << 15 << QByteArray();
        QTest::newRow("16 zeros: 0xB0") << 16 << hex("B0");
        QTest::newRow("17 zeros: one 0xB0") << 17 << hex("B0");
        QTest::newRow("32 zeros: two") << 32 << hex("B0B0");
    }

    void sync()
    {
        QFETCH(int, count);
        QFETCH(QByteArray, answer);
        boot();
        // Counts the synced signal, which must fire once for each 0xB0 answer.
        QSignalSpy synced(sim.get(), &Simulator::synced);
        // The first exchange uses 0xB0, the baud command for 9600 that the baud test also covers.
        // The take() after it discards anything left, so only the answers to the zeros are
        // counted.
        QCOMPARE(pc->exchange(hex("B0"), 1), hex("B0"));
        // The tool sends the zeros one by one, 20 ms apart; here 3 ms apart.
        pc->take();
        for (int i = 0; i < count; ++i) {
            pc->send(zeros(1));
            QTest::qWait(3);
        }
        // Waits for exactly the expected number of bytes and no more. For the 15-zero row this
        // means that nothing arrives.
        QVERIFY(pc->expectExactly(int(answer.size())));
        QCOMPARE(pc->take(), answer);
        QCOMPARE(synced.size(), int(answer.size()));
    }

    // Another command between the zeros starts the count again.
    void syncInterrupted()
    {
        boot();
        // Ten zeros, then 0x75, then ten more zeros. The 0x75 breaks the count, so only the last
        // ten count and nothing is answered.
        QCOMPARE(pc->exchange(zeros(10) + hex("75") + zeros(10), 0), QByteArray());
        // Six more zeros bring the run after 0x75 to 16, which is enough for one 0xB0.
        QCOMPARE(pc->exchange(zeros(6), 1), hex("B0"));
    }

    void baud_data()
    {
        QTest::addColumn<bool>("wrongEcho");
        QTest::addColumn<quint8>("command");
        QTest::addColumn<quint8>("echo");
        QTest::addColumn<int>("speed");
        // Each baud command from 0xB0 to 0xB4 is expected to echo itself and set the speed listed
        // in its row.
        QTest::newRow("B1 19200") << false << quint8(0xB1) << quint8(0xB1) << 19200;
        QTest::newRow("B2 38400") << false << quint8(0xB2) << quint8(0xB2) << 38400;
        QTest::newRow("B3 57600") << false << quint8(0xB3) << quint8(0xB3) << 57600;
        QTest::newRow("B4 115200") << false << quint8(0xB4) << quint8(0xB4) << 115200;
        QTest::newRow("B0 9600") << false << quint8(0xB0) << quint8(0xB0) << 9600;
        // With the wrongBaudEcho fault, the R/W echoes 0xB2 and switches to 38400, the speed of
        // the echoed byte rather than the one requested.
        QTest::newRow("fault: B3 echoed B2") << true << quint8(0xB3) << quint8(0xB2) << 38400;
        QTest::newRow("fault: B1 echoed B2") << true << quint8(0xB1) << quint8(0xB2) << 38400;
    }

    // The echo comes at the old speed; from then on only the new speed is heard.
    void baud()
    {
        QFETCH(bool, wrongEcho);
        QFETCH(quint8, command);
        QFETCH(quint8, echo);
        QFETCH(int, speed);
        boot([&](vx5sim::Config& c) { c.faults.wrongBaudEcho = wrongEcho; });
        // The echo is read while the gateway is still at 9600, before any speed change on the
        // gateway side.
        QCOMPARE(pc->exchange(QByteArray(1, char(command)), 1), QByteArray(1, char(echo)));
        QCOMPARE(sim->rwSpeed(), speed);
        // At different speeds the status request never reaches the R/W, so no reply comes.
        if (speed != 9600)
            QCOMPARE(pc->exchange(hex("70"), 0), QByteArray()); // gateway still at 9600
        // Once the gateway matches the R/W's new speed, the status shows ready with no ID checked
        // yet.
        sim->setGatewaySpeed(speed);
        QCOMPARE(status(), hex("8000"));
    }

    void idCheck_data()
    {
        QTest::addColumn<bool>("rejectFault");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("statusAfter");
        QTest::newRow("accepted") << false << idCommand() << hex("800C");
        // A wrong model code and a wrong header are both expected to leave status 8004 instead of
        // 800C.
        QTest::newRow("wrong code") << false << idCommand("VX5M418") << hex("8004");
        QTest::newRow("wrong header") << false << hex("9EDFFF0107") + "VX5M417" << hex("8004");
        QTest::newRow("fault: rejected") << true << idCommand() << hex("8004");
    }

    void idCheck()
    {
        QFETCH(bool, rejectFault);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, statusAfter);
        boot([&](vx5sim::Config& c) { c.faults.idRejected = rejectFault; });
        QCOMPARE(status(), hex("8000")); // no ID checked yet
        QSignalSpy checked(sim.get(), &Simulator::idChecked);
        // The ID command gets no reply of its own; its result is seen only through the next status
        // request.
        QCOMPARE(pc->exchange(command, 0), QByteArray()); // no answer of its own
        QCOMPARE(status(), statusAfter);
        QCOMPARE(checked.size(), 1);
        // idAccepted() must agree with the status: true only when the status reads 800C.
        QCOMPARE(sim->idAccepted(), statusAfter == hex("800C"));
    }

    void silentCommands()
    {
        boot();
        acceptId();
        // 0x75 and 0x50 are valid commands that send nothing back. 0x50 is the clear-status
        // command used in later tests.
        QCOMPARE(pc->exchange(hex("75"), 0), QByteArray());
        QCOMPARE(pc->exchange(hex("50"), 0), QByteArray());
        QCOMPARE(pc->exchange(hex("11223344"), 0), QByteArray()); // not commands
    }

    void statusThreeBytes()
    {
        boot([](vx5sim::Config& c) { c.faults.statusThreeBytes = true; });
        // With the statusThreeBytes fault, a status request returns three bytes instead of two.
        QCOMPARE(pc->exchange(hex("70"), 3).size(), 3);
    }

    // Erase: both programmed ranges to 0xFF, the kept window untouched, busy meanwhile.
    void erase()
    {
        // A 150 ms erase leaves enough time to see the busy status before the erase finishes.
        boot([](vx5sim::Config& c) { c.eraseMs = 150; });
        // An all-zero image makes the erase visible, because erased bytes must read 0xFF.
        QByteArray image(Simulator::kFlashSize, char(0x00));
        QVERIFY(sim->setFlash(image));
        acceptId();
        QSignalSpy erased(sim.get(), &Simulator::erased);
        pc->send(hex("A7D0"));
        // The erased signal fires when the erase begins. The status right after it is still busy,
        // and the test then waits up to 2000 ms for busy() to clear.
        QTRY_COMPARE(erased.size(), 1);
        QCOMPARE(status(), hex("000C")); // busy: ready clear
        QTRY_VERIFY_WITH_TIMEOUT(!sim->busy(), 2000);
        QCOMPARE(status(), hex("800C"));
        const QByteArray f = sim->flash();
        // Range 1 (0xA000 bytes) and range 2 (0x14000 bytes) must read all 0xFF, while the
        // 0x2000-byte kept window keeps its zeros.
        QCOMPARE(f.mid(offsetOf(fl::kRange1Start), 0xA000), QByteArray(0xA000, char(0xFF)));
        QCOMPARE(f.mid(offsetOf(fl::kKeptStart), 0x2000), QByteArray(0x2000, char(0x00)));
        QCOMPARE(f.mid(offsetOf(fl::kRange2Start), 0x14000), QByteArray(0x14000, char(0xFF)));
        // After an erase, the flash counts as a write left incomplete until a restart clears it,
        // as restartAndPowerCycle shows.
        QVERIFY(sim->writeIncomplete());
    }

    void eraseRefused_data()
    {
        QTest::addColumn<bool>("withId");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("eraseFault");
        QTest::addColumn<QByteArray>("statusAfter");
        QTest::addColumn<bool>("flashErased");
        // Refused erases report status A000 or A00C; the low byte shows whether the ID was
        // accepted. Only the erase-error fault row still changes the flash.
        QTest::newRow("before the ID") << false << hex("A7D0") << false << hex("A000") << false;
        QTest::newRow("no confirm byte") << true << hex("A7D1") << false << hex("A00C") << false;
        QTest::newRow("fault: erase error") << true << hex("A7D0") << true << hex("A00C") << true;
    }

    void eraseRefused()
    {
        QFETCH(bool, withId);
        QFETCH(QByteArray, command);
        QFETCH(bool, eraseFault);
        QFETCH(QByteArray, statusAfter);
        QFETCH(bool, flashErased);
        boot([&](vx5sim::Config& c) { c.faults.eraseError = eraseFault; });
        const QByteArray before = sim->flash();
        if (withId)
            acceptId();
        pc->send(command);
        QCOMPARE(status(), statusAfter);
        // Compares the whole image before and after, so even a partial erase counts as changed.
        QCOMPARE(sim->flash() != before, flashErased);
        // Clear status takes the error bits away, the ID result stays.
        pc->send(hex("50"));
        // After 0x50 the status reads 8000 or 800C: the error is gone and the ID result stays.
        QCOMPARE(status(), withId ? hex("800C") : hex("8000"));
    }

    void program_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("ok");
        // Pages 0x40–0xDF and 0x100–0x23F are accepted. Page 0x3F, the kept pages 0xE0–0xFF and
        // anything from 0x240 up are refused.
        QTest::newRow("first page 0x40") << 0x40 << true;
        QTest::newRow("last of range 1, 0xDF") << 0xDF << true;
        QTest::newRow("first of range 2, 0x100") << 0x100 << true;
        QTest::newRow("last page 0x23F") << 0x23F << true;
        QTest::newRow("below, 0x3F") << 0x3F << false;
        QTest::newRow("kept window 0xE0") << 0xE0 << false;
        QTest::newRow("kept window 0xFF") << 0xFF << false;
        QTest::newRow("beyond, 0x240") << 0x240 << false;
        QTest::newRow("far beyond, 0xFFFF") << 0xFFFF << false;
    }

    void program()
    {
        QFETCH(int, page);
        QFETCH(bool, ok);
        boot();
        acceptId();
        pc->send(hex("A7D0"));
        QCOMPARE(status(), hex("800C"));
        const QByteArray before = sim->flash();
        QSignalSpy programmed(sim.get(), &Simulator::pageProgrammed);
        // The page number is both the command's address and the pattern's seed, so the data at
        // each page is different.
        const QByteArray data = pagePattern(page);
        pc->send(pageCommand(page, data));
        // An accepted page leaves 800C and a refused one 900C; the pageProgrammed signal fires in
        // both cases.
        QCOMPARE(status(), ok ? hex("800C") : hex("900C"));
        QCOMPARE(programmed.size(), 1);
        // The signal carries the page number first and whether it succeeded second.
        QCOMPARE(programmed.at(0).at(0).toInt(), page);
        QCOMPARE(programmed.at(0).at(1).toBool(), ok);
        // The page sits at index page*256 - fl::kStart; for a refused page the whole image must
        // stay byte for byte unchanged.
        if (ok)
            QCOMPARE(sim->flash().mid(page * 256 - int(fl::kStart), 256), data);
        else
            QCOMPARE(sim->flash(), before);
    }

    // Bits only go from 1 to 0: writing over written cells works only where no 0 must become 1.
    void flashSemantics()
    {
        boot();
        acceptId();
        pc->send(hex("A7D0"));
        QCOMPARE(status(), hex("800C"));
        // 0xF0 over erased 0xFF only clears bits, so the first program succeeds.
        QByteArray first(256, char(0xF0));
        pc->send(pageCommand(0x41, first));
        QCOMPARE(status(), hex("800C"));
        QByteArray fewerOnes(256, char(0x30)); // only clears bits: fine
        pc->send(pageCommand(0x41, fewerOnes));
        QCOMPARE(status(), hex("800C"));
        // Page 0x41 is read at index 0x100, one page after the image's first page 0x40.
        QCOMPARE(sim->flash().mid(0x100, 256), fewerOnes);
        QByteArray moreOnes(256, char(0x30));
        // Byte 17 would need bit 0 to go from 0 back to 1, which flash cannot do, so the program
        // is refused with 900C.
        moreOnes[17] = char(0x31); // a 0 that would have to become 1
        pc->send(pageCommand(0x41, moreOnes));
        QCOMPARE(status(), hex("900C"));
        // Without clearing, the next program is refused too.
        pc->send(pageCommand(0x42, first));
        QCOMPARE(status(), hex("900C"));
        // Page 0x42 was refused while the error was still set, so it stays erased at 0xFF.
        QCOMPARE(sim->flash().mid(0x200, 256), QByteArray(256, char(0xFF)));
        // Clearing the status with 0x50 lets the same page 0x42 program normally.
        pc->send(hex("50"));
        pc->send(pageCommand(0x42, first));
        QCOMPARE(status(), hex("800C"));
        // An all-0xFF page over an erased page is a valid program.
        pc->send(pageCommand(0x43, QByteArray(256, char(0xFF))));
        QCOMPARE(status(), hex("800C"));
    }

    void programRefused_data()
    {
        QTest::addColumn<bool>("withId");
        QTest::addColumn<int>("faultPage");
        QTest::addColumn<int>("programMs");
        QTest::newRow("before the ID") << false << -1 << 0;
        // The fault makes only page 0x150 fail. The busy row instead sends 0x150 while the 400 ms
        // program of 0x14F is still running.
        QTest::newRow("fault: program error at this page") << true << 0x150 << 0;
        QTest::newRow("while busy") << true << -1 << 400;
    }

    void programRefused()
    {
        QFETCH(bool, withId);
        QFETCH(int, faultPage);
        QFETCH(int, programMs);
        boot([&](vx5sim::Config& c) {
            c.faults.programErrorPage = faultPage;
            c.programMs = programMs;
        });
        if (withId)
            acceptId();
        // The erase is followed by a clear: before the ID the erase itself is refused, and 0x50
        // removes that error so that only the page program's result is checked.
        pc->send(hex("A7D0"));
        pc->send(hex("50"));
        const QByteArray before = sim->flash();
        if (programMs > 0) {
            pc->send(pageCommand(0x14F, pagePattern(0x14F)));
            QCOMPARE(status(), hex("000C")); // busy
        }
        pc->send(pageCommand(0x150, pagePattern(0x150)));
        // Waits until the busy 0x14F program finishes, so the error status for 0x150 is not masked
        // by busy.
        QTRY_VERIFY_WITH_TIMEOUT(!sim->busy(), 2000);
        // Only the first status byte is checked, because the low byte depends on whether the ID
        // was accepted.
        QCOMPARE(status().at(0), char(0x90));
        // Page 0x150 must hold what it held before the command, whichever reason made it refuse.
        QCOMPARE(sim->flash().mid(0x150 * 256 - int(fl::kStart), 256), before.mid(0x150 * 256 - int(fl::kStart), 256));
        if (faultPage >= 0) {
            // Only that page: the neighbours program fine after clearing.
            pc->send(hex("50"));
            pc->send(pageCommand(0x151, pagePattern(0x151)));
            QCOMPARE(status(), hex("800C"));
        }
    }

    void neverReady()
    {
        boot([](vx5sim::Config& c) { c.faults.neverReady = true; });
        pc->send(idCommand());
        // With neverReady the ID still registers, since the low byte reads 0C, but the ready bit
        // never sets, even after an erase.
        QCOMPARE(status(), hex("000C"));
        pc->send(hex("A7D0"));
        QCOMPARE(status(), hex("000C"));
    }

    // A page command arriving in pieces, and a status request merged with its tail.
    void pageSplitAndMerged_data()
    {
        QTest::addColumn<QList<int>>("pieces");
        QTest::newRow("code alone") << QList<int>{1};
        QTest::newRow("address split") << QList<int>{2, 1, 100};
        QTest::newRow("many") << QList<int>{1, 1, 1, 64, 64, 64, 63};
        // An empty list is expected to send the whole stream at once: two pages and both status
        // requests in a single write.
        QTest::newRow("two pages and status in one") << QList<int>{};
    }

    void pageSplitAndMerged()
    {
        QFETCH(QList<int>, pieces);
        boot();
        acceptId();
        pc->send(hex("A7D0"));
        QCOMPARE(status(), hex("800C"));
        const QByteArray a = pagePattern(0x60), b = pagePattern(0x61);
        // Each status request follows its page command, so it is answered only after that page has
        // been handled.
        const QByteArray stream = pageCommand(0x60, a) + hex("70") + pageCommand(0x61, b) + hex("70");
        pc->take();
        pc->sendSplit(stream, pieces);
        // Two status requests give exactly four bytes, 800C twice, however the stream was split.
        QVERIFY(pc->expectExactly(4));
        QCOMPARE(pc->take(), hex("800C800C"));
        // Pages 0x60 and 0x61 are next to each other, so their 512 bytes can be compared to a + b
        // in one read.
        QCOMPARE(sim->flash().mid(0x6000 - int(fl::kStart), 512), a + b);
    }

    void crc_data()
    {
        QTest::addColumn<bool>("wrong");
        QTest::newRow("right") << false;
        QTest::newRow("fault: off by one") << true;
    }

    // The CRC covers both programmed ranges, low byte first; the kept window is out.
    void crc()
    {
        QFETCH(bool, wrong);
        boot([&](vx5sim::Config& c) { c.faults.crcWrong = wrong; });
        // Only defaultFlash()'s size is used; every byte is then replaced by a fixed-seed random
        // value, so each run sees the same image.
        QByteArray image = Simulator::defaultFlash();
        QRandomGenerator rng(5);
        for (char& c : image)
            c = char(rng.bounded(256));
        QVERIFY(sim->setFlash(image));
        // 0x9F before the ID gets no reply at all.
        QCOMPARE(pc->exchange(hex("9F"), 0), QByteArray()); // not before the ID
        acceptId();
        // The fault adds one to the CRC on the wire, with quint16 wrapping; flashCrc() itself
        // still has to match RangesCrc.
        const quint16 expected = quint16(vx5::test::RangesCrc(image) + (wrong ? 1 : 0));
        QCOMPARE(sim->flashCrc(), vx5::test::RangesCrc(image));
        const QByteArray r = pc->exchange(hex("9F"), 2);
        QCOMPARE(r.size(), 2);
        // Puts the low byte first: bytes 0x34, 0x12 decode to 0x1234.
        QCOMPARE(quint16(quint8(r[0]) | (quint8(r[1]) << 8)), expected);
        // A change in the kept window does not move it; one in the last byte does.
        image[offsetOf(0xE123)] = char(image[offsetOf(0xE123)] ^ 0xFF);
        // After a flipped byte inside the kept window at 0xE123, flashCrc() must still equal
        // RangesCrc of the changed image.
        QVERIFY(sim->setFlash(image));
        QCOMPARE(sim->flashCrc(), vx5::test::RangesCrc(image));
        const quint16 kept = sim->flashCrc();
        // Flips one bit in the last byte of range 2, which must change the CRC.
        image[offsetOf(0x23FFF)] = char(image[offsetOf(0x23FFF)] ^ 0x01);
        QVERIFY(sim->setFlash(image));
        QVERIFY(sim->flashCrc() != kept);
    }

    void restartAndPowerCycle_data()
    {
        QTest::addColumn<bool>("restartFirst");
        QTest::addColumn<bool>("bootLoaderAfterPowerCycle");
        QTest::newRow("erased, no restart: boot loader") << false << true;
        QTest::newRow("restarted: normal firmware") << true << false;
    }

    void restartAndPowerCycle()
    {
        QFETCH(bool, restartFirst);
        QFETCH(bool, bootLoaderAfterPowerCycle);
        // rwSpeed 19200 is the speed the normal firmware runs at after the restart, while the boot
        // loader starts at 9600.
        boot([](vx5sim::Config& c) { c.rwSpeed = 19200; });
        acceptId();
        pc->send(hex("A7D0"));
        QCOMPARE(status(), hex("800C"));
        QByteArray head(256, char(0xFF));
        // The first page holds text at offsets 0 and 0x0A. After the restart, the ROM version
        // reply returns the first nine bytes at reply offset 5.
        head.replace(0, 9, "1050*****");
        head.replace(0x0A, 9, "M417     ");
        pc->send(pageCommand(0x40, head));
        QCOMPARE(status(), hex("800C"));
        if (restartFirst) {
            QSignalSpy restarted(sim.get(), &Simulator::restarted);
            // 0x9D restarts the R/W and answers with one byte.
            QCOMPARE(pc->exchange(hex("9D"), 1).size(), 1);
            QCOMPARE(restarted.size(), 1);
            QCOMPARE(sim->rwState(), Simulator::RwState::Normal);
            QCOMPARE(sim->rwSpeed(), 19200);
            // A restart clears the incomplete-write mark that the erase set.
            QVERIFY(!sim->writeIncomplete());
            sim->setGatewaySpeed(19200);
            QCOMPARE(pc->exchange(romVersionRequest(), 17).mid(5, 9), QByteArray("1050*****"));
        }
        // Without a restart the mark is still set, so the power cycle goes back to the boot loader
        // at 9600. After a restart it comes up in the normal firmware at 19200.
        sim->powerCycle();
        QCOMPARE(sim->rwState(), bootLoaderAfterPowerCycle ? Simulator::RwState::BootLoader : Simulator::RwState::Normal);
        QCOMPARE(sim->rwSpeed(), bootLoaderAfterPowerCycle ? 9600 : 19200);
        // A power cycle forgets an accepted ID in both rows.
        QVERIFY(!sim->idAccepted());
        QCOMPARE(sim->counters().powerCycles, 1);
        if (bootLoaderAfterPowerCycle) {
            sim->setGatewaySpeed(9600);
            QCOMPARE(pc->exchange(hex("B0"), 1), hex("B0"));
            QCOMPARE(status(), hex("8000"));
        }
    }

    // Everything an update does, at the tool's speeds, ends with the image in place.
    void wholeUpdate()
    {
        pc.reset();
        sim.reset();
        vx5sim::Config c = testConfig();
        // This test starts in the normal firmware with the gateway at 38400 and moves through each
        // speed change the way the tool does.
        c.gatewaySpeed = 38400;
        sim = std::make_unique<Simulator>(c);
        QVERIFY(sim->start());
        pc = std::make_unique<Client>();
        QVERIFY(pc->connectTo(sim->dataPort()));
        // Byte 2 of the seven-byte program-mode reply is expected to be '0'. After this request
        // the R/W is talked to at 9600.
        QCOMPARE(pc->exchange(programModeRequest(), 7).at(2), '0');
        sim->setGatewaySpeed(9600);
        QCOMPARE(pc->exchange(hex("B0"), 1), hex("B0"));
        QCOMPARE(pc->exchange(zeros(16), 1), hex("B0"));
        // The 0xB3 echo comes back at 9600, and only then does the gateway move to 57600.
        QCOMPARE(pc->exchange(hex("B3"), 1), hex("B3"));
        sim->setGatewaySpeed(57600);
        acceptId();
        pc->send(hex("75"));
        pc->send(hex("A7D0"));
        QCOMPARE(status(), hex("800C"));

        // Bytes that are never given random values stay 0xFF, which matches erased flash.
        QByteArray image(Simulator::kFlashSize, char(0xFF));
        QRandomGenerator rng(1050);
        for (int i = 0; i < 0x762F; ++i)
            image[i] = char(rng.bounded(256));
        image.replace(0, 10, QByteArray("1050*****\0", 10));
        image.replace(0x0A, 10, QByteArray("M417     \0", 10));
        for (int i = 0xC000; i < 0x14D8F; ++i)
            image[i] = char(rng.bounded(256));
        QSignalSpy programmed(sim.get(), &Simulator::pageProgrammed);
        int pages = 0;
        // Goes through the image in 256-byte pages and sends only the addresses that
        // fl::IsProgrammed accepts. The count must equal fl::kProgrammedPages.
        for (quint32 a = fl::kStart; a < fl::kEnd; a += 256) {
            if (!fl::IsProgrammed(a))
                continue;
            pc->send(pageCommand(int(a / 256), image.mid(offsetOf(a), 256)));
            QCOMPARE(status(), hex("800C"));
            ++pages;
        }
        QCOMPARE(pages, fl::kProgrammedPages);
        QCOMPARE(programmed.size(), fl::kProgrammedPages);
        const QByteArray r = pc->exchange(hex("9F"), 2);
        // The CRC the R/W reports over what it received must equal RangesCrc of the image that was
        // sent.
        QCOMPARE(quint16(quint8(r[0]) | (quint8(r[1]) << 8)), vx5::test::RangesCrc(image));
        QCOMPARE(pc->exchange(hex("9D"), 1).size(), 1);
        // After the restart, the normal firmware answers at 38400, the gateway speed this test
        // started with.
        sim->setGatewaySpeed(38400);
        QCOMPARE(pc->exchange(romVersionRequest(), 17).mid(5, 9), QByteArray("1050*****"));
        QCOMPARE(sim->counters().pagesProgrammed, fl::kProgrammedPages);
        // The kept window kept what it had.
        QCOMPARE(sim->flash().mid(0xA000, 0x2000), Simulator::defaultFlash().mid(0xA000, 0x2000));
    }

    // Random bytes at every speed never bring it down; a power cycle brings it back.
    void garbage()
    {
        boot();
        QRandomGenerator rng(99);
        // The same fixed seed gives the same 30000 junk bytes at each of the five speeds every
        // run.
        for (int speed : {9600, 19200, 38400, 57600, 115200}) {
            sim->setGatewaySpeed(speed);
            QByteArray junk(30000, 0);
            for (char& c : junk)
                c = char(rng.bounded(256));
            pc->send(junk);
            QTest::qWait(20);
        }
        QTest::qWait(100);
        // The simulator must still be running after all the junk.
        QVERIFY(sim->isRunning());
        sim->setWriteIncomplete(true); // the junk may have held a restart command
        // With the write left incomplete, the power cycle lands in the boot loader at 9600, where
        // 0xB0 echoes again.
        sim->powerCycle();
        sim->setGatewaySpeed(9600);
        // Discards any replies the junk caused, so that only the echo is compared.
        pc->take();
        QCOMPARE(pc->exchange(hex("B0"), 1), hex("B0"));
    }
};

QTEST_GUILESS_MAIN(TestSimBootLoader)
#include "tst_sim_bootloader.moc"
