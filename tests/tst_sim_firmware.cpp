// The simulated R/W's normal firmware over the data bridge: frames and replies, the
// SUM check, faults, the handover to the boot loader, split/merged/garbage input.
#include "tst_sim_support.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using namespace simtest;
using vx5sim::Simulator;

namespace {

enum Fault { None, NoRomVersion, WrongModel, ModelText, AccessRejected, Silent };

// Builds a reply the same way as the requests, with the reply code as the command byte. Empty data
// gives 7 bytes: STX, address, code, length 0, ETX, SUM and CR. The address defaults to 0x00, as
// in the requests.
QByteArray replyFrame(char code, const QByteArray& data, quint8 address = 0x00)
{
    return frame(quint8(code), data, address);
}

} // namespace

class TestSimFirmware : public QObject {
    Q_OBJECT

private:
    // A running simulator whose gateway already matches the R/W's 38400 bps.
    std::unique_ptr<Simulator> makeSim(Fault fault = None)
    {
        vx5sim::Config c = testConfig();
        // The default gateway speed is 9600, while the R/W runs its normal firmware at 38400 (see
        // the defaults test). Without this line the normal firmware would hear none of the frames
        // sent here.
        c.gatewaySpeed = 38400;
        switch (fault) {
        case NoRomVersion: c.faults.noRomVersion = true; break;
        // WrongModel keeps the nine-character width of the normal "M417     " reply. ModelText is
        // shorter, and the replies rows expect it padded with spaces to nine.
        case WrongModel: c.faults.modelName = QStringLiteral("M999     "); break;
        case ModelText: c.faults.modelName = QStringLiteral("M41"); break;
        case AccessRejected: c.faults.accessRejected = true; break;
        case Silent: c.faults.rwSilent = true; break;
        case None: break;
        }
        // A failed start is only logged, so the test goes on and fails at the first check that
        // needs the bridge.
        auto sim = std::make_unique<Simulator>(c);
        QString error;
        if (!sim->start(&error))
            qWarning() << error;
        return sim;
    }

private Q_SLOTS:
    void replies_data()
    {
        // A row holds the fault, the raw bytes to send, the exact bytes expected back, and whether
        // the R/W must then sit in the boot loader at 9600.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply"); // empty: no reply at all
        QTest::addColumn<bool>("bootLoaderAfter");

        // Data part of the ROM version reply: one lead byte, then nine characters. Framed, the
        // reply is 4 + 10 + 3 = 17 bytes.
        const QByteArray version = QByteArray("\x90", 1) + "1040*****";
        const QByteArray model = QByteArray("\x93", 1) + "M417     ";
        QTest::newRow("ROM version") << int(None) << romVersionRequest() << replyFrame('0', version) << false;
        QTest::newRow("model name") << int(None) << modelNameRequest() << replyFrame('0', model) << false;
        QTest::newRow("operation mode") << int(None) << operationModeRequest() << replyFrame('0', {}) << false;
        QTest::newRow("operation mode, option flag")
            << int(None) << frame('N', hex("10000008010000")) << replyFrame('0', {}) << false;
        // Only an accepted program-mode request hands over, so this is the single row with
        // bootLoaderAfter set.
        QTest::newRow("program mode accepted") << int(None) << programModeRequest() << replyFrame('0', {}) << true;
        // One digit off the default access code 417050815, so the R/W answers '1' and stays in its
        // normal firmware.
        QTest::newRow("program mode, wrong code")
            << int(None) << programModeRequest("417050816") << replyFrame('1', {}) << false;
        // The request's address byte comes back in the reply, here 0x05 both ways.
        QTest::newRow("address echoed") << int(None) << frame('N', hex("00000008010000"), 0x05)
                                        << replyFrame('0', {}, 0x05) << false;
        QTest::newRow("unknown command rejected") << int(None) << frame('Z', hex("01")) << replyFrame('1', {}) << false;
        // romVersionRequest is 02 00 4F 02 90 00 03 E6 0D, and its SUM is the byte sum from STX
        // through ETX: 0x02+0x4F+0x02+0x90+0x03 = 0xE6. These three rows change only the SUM to
        // E7, the ETX to 04 or the CR to 0A, and each must draw no reply.
        QTest::newRow("bad SUM ignored") << int(None) << hex("02004F02900003E70D") << QByteArray() << false;
        QTest::newRow("bad ETX ignored") << int(None) << hex("02004F02900004E70D") << QByteArray() << false;
        QTest::newRow("no CR ignored") << int(None) << hex("02004F02900003E60A") << QByteArray() << false;
        // The noise before the real frame includes the CR and ETX values. A reply still comes, so
        // the parser picks up again at the next STX.
        QTest::newRow("noise before STX") << int(None) << hex("FF0D0355AA") + operationModeRequest()
                                          << replyFrame('0', {}) << false;
        // NoRomVersion silences only the ROM version request; the following row shows the model
        // request is still answered.
        QTest::newRow("fault: no ROM version") << int(NoRomVersion) << romVersionRequest() << QByteArray() << false;
        QTest::newRow("fault: no ROM version, model still") << int(NoRomVersion) << modelNameRequest()
                                                             << replyFrame('0', model) << false;
        QTest::newRow("fault: wrong model") << int(WrongModel) << modelNameRequest()
                                            << replyFrame('0', QByteArray("\x93", 1) + "M999     ") << false;
        QTest::newRow("fault: short model text padded") << int(ModelText) << modelNameRequest()
                                                        << replyFrame('0', QByteArray("\x93", 1) + "M41      ") << false;
        QTest::newRow("fault: access rejected") << int(AccessRejected) << programModeRequest()
                                                << replyFrame('1', {}) << false;
        QTest::newRow("fault: silent") << int(Silent) << operationModeRequest() << QByteArray() << false;
        QTest::newRow("fault: silent, no handover") << int(Silent) << programModeRequest() << QByteArray() << false;
    }

    void replies()
    {
        QFETCH(int, fault);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(bool, bootLoaderAfter);
        // A fresh simulator per row, so no state from an earlier row carries over.
        auto sim = makeSim(Fault(fault));
        Client pc;
        QVERIFY(pc.connectTo(sim->dataPort()));
        // exchange waits for the expected count, or, when the reply is empty, listens kQuietMs for
        // anything at all. Comparing spaced hex makes a mismatch readable byte by byte.
        QCOMPARE(pc.exchange(request, int(reply.size())).toHex(' '), reply.toHex(' '));
        QCOMPARE(sim->rwState(), bootLoaderAfter ? Simulator::RwState::BootLoader : Simulator::RwState::Normal);
        // An accepted handover drops the R/W to 9600 bps; otherwise it stays at 38400.
        QCOMPARE(sim->rwSpeed(), bootLoaderAfter ? 9600 : 38400);
        // The bridge records every byte it took in, noise and broken frames included, so the
        // record must equal the request exactly.
        QCOMPARE(sim->bridgeReceived(), request);
    }

    // The reply layout the tool reads by count: 17 bytes, text at 5..13.
    void romVersionFromFlash()
    {
        auto sim = makeSim();
        QByteArray image = sim->flash();
        // The ROM version text is read from flash offset 0 and the model text from 0x0A, nine
        // bytes each. replace overwrites in place, so the image keeps its length.
        image.replace(0, 9, "2077ABCDE");
        image.replace(0x0A, 9, "M417X    ");
        QVERIFY(sim->setFlash(image));
        Client pc;
        QVERIFY(pc.connectTo(sim->dataPort()));
        // 17 bytes: STX, address, code, length, one lead byte, nine text bytes at 5..13, then ETX,
        // SUM and CR.
        const QByteArray v = pc.exchange(romVersionRequest(), 17);
        QCOMPARE(v.size(), 17);
        QCOMPARE(v.mid(5, 9), QByteArray("2077ABCDE"));
        const QByteArray m = pc.exchange(modelNameRequest(), 17);
        QCOMPARE(m.mid(5, 9), QByteArray("M417X    "));
    }

    void splitAndMerged_data()
    {
        QTest::addColumn<QList<int>>("pieces");
        // Thirty-one single bytes, one for each byte of the 9 + 14 + 8 byte stream.
        QTest::newRow("byte by byte") << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("cut after STX") << QList<int>{1};
        // The sizes need not add up to the stream: sendSplit sends whatever is left as one last
        // piece. The empty list in the last row therefore sends the whole stream at once.
        QTest::newRow("cut inside data") << QList<int>{6, 9};
        // Cuts fall at 8, 22 and 30, each just before one of the three CRs.
        QTest::newRow("cut before CR") << QList<int>{8, 14, 8};
        QTest::newRow("all merged") << QList<int>{};
    }

    // A ROM version, an operation mode and a model request, in one stream cut anywhere.
    void splitAndMerged()
    {
        QFETCH(QList<int>, pieces);
        auto sim = makeSim();
        Client pc;
        QVERIFY(pc.connectTo(sim->dataPort()));
        const QByteArray stream = romVersionRequest() + operationModeRequest() + modelNameRequest();
        pc.sendSplit(stream, pieces);
        // Replies of 17, 7 and 17 bytes in request order, and nothing more within kQuietMs.
        QVERIFY(pc.expectExactly(17 + 7 + 17));
        const QByteArray r = pc.take();
        QCOMPARE(r.mid(5, 9), QByteArray("1040*****"));
        QCOMPARE(r.mid(17, 7), replyFrame('0', {}));
        // The model reply starts at 17 + 7 = 24, and its text starts 5 bytes further in.
        QCOMPARE(r.mid(24 + 5, 9), QByteArray("M417     "));
        // Three frames are counted however the stream was cut, so the cuts produced no partial or
        // doubled frames.
        QCOMPARE(sim->counters().frames, 3);
    }

    void badSumCounted()
    {
        auto sim = makeSim();
        Client pc;
        QVERIFY(pc.connectTo(sim->dataPort()));
        QByteArray bad = operationModeRequest();
        // Byte 12 of the 14-byte operation mode request is its SUM. Before it come STX, address,
        // command, length, seven data bytes, and the ETX at 11.
        bad[12] = char(bad[12] + 1);
        // The bad frame is dropped whole; the good one behind it still counts.
        pc.send(bad + operationModeRequest());
        // One 7-byte reply, for the good frame only.
        QVERIFY(pc.expectExactly(7));
        QCOMPARE(sim->counters().badSumFrames, 1);
        QCOMPARE(sim->counters().frames, 1);
    }

    // Garbage, possibly leaving a frame half open, never stops a later frame after a pause.
    void garbageThenFrame()
    {
        auto sim = makeSim();
        Client pc;
        QVERIFY(pc.connectTo(sim->dataPort()));
        // A fixed seed produces the same 20000 bytes every run, so a failure can be repeated.
        QRandomGenerator rng(417);
        QByteArray junk(20000, 0);
        for (char& c : junk)
            c = char(rng.bounded(256));
        junk.append(hex("02004FFF")); // a frame that announces 255 bytes and stops
        pc.send(junk);
        QTest::qWait(250); // longer than the R/W's frame gap
        // Discards whatever the junk drew out, so the next exchange sees only the reply to its own
        // frame.
        pc.take();
        QCOMPARE(pc.exchange(operationModeRequest(), 7), replyFrame('0', {}));
        // No amount of garbage may hand over to the boot loader.
        QCOMPARE(sim->rwState(), Simulator::RwState::Normal);
    }

    // After the handover the R/W listens at 9600 only; the bridge connection may close
    // and reopen without resetting it.
    void handoverToBootLoader()
    {
        auto sim = makeSim();
        // The spies record state changes and program-mode requests from before the first byte is
        // sent.
        QSignalSpy states(sim.get(), &Simulator::rwStateChanged);
        QSignalSpy programMode(sim.get(), &Simulator::programModeRequested);
        {
            Client pc;
            QVERIFY(pc.connectTo(sim->dataPort()));
            // Byte 2 of the reply is the reply code; '0' is the accepted case, as in replies_data.
            QCOMPARE(pc.exchange(programModeRequest(), 7).at(2), '0');
            QCOMPARE(states.size(), 1);
            QCOMPARE(programMode.size(), 1);
            // The signal's first argument is true for an accepted request.
            QCOMPARE(programMode.at(0).at(0).toBool(), true);
            // Still at 38400 on the gateway: the boot loader does not hear it.
            QCOMPARE(pc.exchange(hex("B0"), 0), QByteArray());
            pc.socket.disconnectFromHost();
            QVERIFY(pc.waitClosed());
        }
        // Waits until the simulator has dropped the closed client before the gateway speed
        // changes.
        QTRY_VERIFY(!sim->hasDataClient());
        // The gateway now matches the boot loader's 9600, which is what lets the next byte be
        // heard.
        sim->setGatewaySpeed(9600);
        Client again;
        QVERIFY(again.connectTo(sim->dataPort()));
        // The boot loader answers this single byte with the same byte.
        QCOMPARE(again.exchange(hex("B0"), 1), hex("B0"));
        // Closing and reopening the bridge did not reset the R/W.
        QCOMPARE(sim->rwState(), Simulator::RwState::BootLoader);
    }
};

// Runs the tests under a QCoreApplication, whose event loop the sockets and waitUntil rely on.
QTEST_GUILESS_MAIN(TestSimFirmware)
#include "tst_sim_firmware.moc"
