// Connection set-up and the search for the R/W across the gateway's speeds,
// against a scripted gateway and R/W on loopback.
#include <QtTest>

#include "support/EngineRig.h"

using namespace vx5;
using vx5::test::EngineRig;

namespace {
// QStringList::count matches whole entries, so this line, trailing space included, must be an
// entire log line to be counted.
const QString kFound = QStringLiteral("Find VX5 R/W ");
// The line the search puts in the wait dialog and on the status line while it runs, as
// waitDialogAndMainWindow checks.
const QString kCheckLine = QStringLiteral("------- Check VX5 R/W ----------");
// The exact bytes of one operation-mode request on the data bridge; knownSpeed counts them in
// everything bridged to find how many probes ran.
const QByteArray kOperationMode = QByteArray::fromHex("02004e070000000801000003630d");

// Counts lines that begin with prefix, for checks where the value after the prefix is not fixed;
// for example {"Speed  : 38400", "x"} with "Speed  : " gives 1.
int countStartingWith(const QStringList& lines, const QString& prefix)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.startsWith(prefix) ? 1 : 0;
    return n;
}
} // namespace

// Qt Test runs each private slot as one test, and each *_data slot feeds its rows to the slot of
// the same name through QFETCH.
class TestDiscovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Where the R/W answers decides which gateway changes are made and what is logged.
    void scan_data()
    {
        // Speed codes as the rows show them: 1 logs 19200 and 2 logs 38400, and the "only 9600"
        // row puts the R/W at 0.
        QTest::addColumn<int>("gatewayCode");
        QTest::addColumn<int>("rwCode");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("tryCurrent");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QList<int>>("changes");
        QTest::addColumn<QString>("speedLine");
        // Both sides are at code 2 and the current speed is tried, so the R/W answers with no
        // speed change and no Speed line.
        QTest::newRow("current speed") << 2 << 2 << false << true << true << QList<int>{} << QString();
        // With tryCurrent false the current speed is skipped even though the R/W answers there, so
        // one change to code 1 is made and logged.
        QTest::newRow("current speed not tried") << 1 << 1 << false << false << true << QList<int>{1}
                                                 << QStringLiteral("Speed  : 19200");
        // The gateway starts at 0, and the scan reaches code 2 only after 1, so 1 is tried before
        // 2.
        QTest::newRow("only 38400") << 0 << 2 << false << false << true << QList<int>{1, 2}
                                    << QStringLiteral("Speed  : 38400");
        // The scan order is 1, 2, then 0. With tryCurrent true no Speed line is logged even though
        // the speed changed.
        QTest::newRow("only 9600") << 2 << 0 << false << true << true << QList<int>{1, 2, 0} << QString();
        // A silent R/W makes the scan run through all three codes and return false.
        QTest::newRow("never") << 2 << 2 << true << true << false << QList<int>{1, 2, 0} << QString();
    }
    void scan()
    {
        QFETCH(int, gatewayCode);
        QFETCH(int, rwCode);
        QFETCH(bool, silent);
        QFETCH(bool, tryCurrent);
        QFETCH(bool, found);
        QFETCH(QList<int>, changes);
        QFETCH(QString, speedLine);
        EngineRig rig(test::MakeTestImage(), silent ? 1 : 2);
        rig.MakeTelnet();
        rig.fake.gatewayCode = gatewayCode;
        rig.fake.normalCode = rwCode;
        rig.fake.normalSilent = silent;

        // A false first argument keeps the wait dialog from showing at all, as the waitShown check
        // below expects.
        QCOMPARE(rig.engine.discovery.FindReaderWriter(false, tryCurrent), found);
        // The fake gateway records each speed change it receives, in order, so this checks both
        // which speeds were tried and their order.
        QCOMPARE(rig.fake.speedCodes, changes);
        QCOMPARE(rig.op.allLog.count(kFound), found ? 1 : 0);
        if (found)
            QVERIFY(rig.op.allLog.contains(QStringLiteral("ROM Version : 1050*****")));
        // With no speed line expected there must be none at all, whatever value it would carry.
        if (speedLine.isEmpty()) {
            QCOMPARE(countStartingWith(rig.op.allLog, QStringLiteral("Speed  : ")), 0);
        } else {
            QCOMPARE(rig.op.allLog.count(speedLine), 1);
            // The speed line must come after the found line, not before it.
            QVERIFY(rig.op.allLog.indexOf(kFound) < rig.op.allLog.indexOf(speedLine));
        }
        // Whether the search succeeds or fails, the main window ends up enabled and the status
        // line empty.
        QVERIFY(rig.op.mainEnabled);
        QCOMPARE(rig.op.status, QString());
        QCOMPARE(rig.op.waitShown, 0);
    }

    // Fast mode: a known speed is probed first in place of the current one, and
    // the scan follows without it; nothing the default order reaches is lost.
    void knownSpeed_data()
    {
        QTest::addColumn<int>("gatewayCode");
        QTest::addColumn<int>("rwCode");
        QTest::addColumn<bool>("silent");
        // With speedRejected set the fake records no speed change, so every probe runs at the
        // gateway's current speed.
        QTest::addColumn<bool>("rejected"); // the gateway refuses every speed
        QTest::addColumn<bool>("tryCurrent");
        QTest::addColumn<int>("known");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QList<int>>("changes");
        QTest::addColumn<int>("probes");
        QTest::addColumn<int>("speedFound");
        QTest::addColumn<bool>("confirmed");
        // The known 38400 is where the R/W answers, so one change and one probe are enough. The
        // current speed is not probed even with tryCurrent true.
        QTest::newRow("known: no probe at the current speed")
            << 0 << 2 << false << false << true << 38400 << true << QList<int>{2} << 1 << 38400 << true;
        // Known 19200 is probed first and fails. The scan then goes on without code 1, and code 2
        // succeeds on the second probe.
        QTest::newRow("known stale: the scan without it")
            << 0 << 2 << false << false << true << 19200 << true << QList<int>{1, 2} << 2 << 38400 << true;
        // The R/W sits at the current speed, yet the known speed replaces the current-speed probe,
        // so it is found only on the scan's code 2.
        QTest::newRow("known stale, the R/W at the current speed")
            << 2 << 2 << false << false << true << 19200 << true << QList<int>{1, 2} << 2 << 38400 << true;
        // Known code 2 first, then the scan's 1 and 0 without it: three probes, and the speed
        // found is 9600.
        QTest::newRow("known stale, only 9600")
            << 2 << 0 << false << false << true << 38400 << true << QList<int>{2, 1, 0} << 3 << 9600 << true;
        QTest::newRow("known, never answers")
            << 0 << 2 << true << false << true << 38400 << false << QList<int>{2, 1, 0} << 3 << 0 << false;
        // No change is accepted, so the known probe runs at current code 1, where the R/W answers.
        // SpeedFound is then 38400 but not confirmed.
        QTest::newRow("gateway refuses: the known probe runs at the current speed")
            << 1 << 1 << false << true << true << 38400 << true << QList<int>{} << 1 << 38400 << false;
        // Four probes: the known one plus the three scan speeds, all at the current speed, and
        // none of them answered.
        QTest::newRow("gateway refuses, the R/W elsewhere: every scan speed still tried")
            << 1 << 2 << false << true << true << 38400 << false << QList<int>{} << 4 << 0 << false;
        // 57600 is not one of the three codes, so the order is the default one: the current speed,
        // then 1 and 2.
        QTest::newRow("not a scan speed: the default order")
            << 0 << 2 << false << false << true << 57600 << true << QList<int>{1, 2} << 3 << 38400 << true;
        // Gateway code 3 is outside the scan codes. With tryCurrent false the known speed alone
        // finds the R/W.
        QTest::newRow("after the restart")
            << 3 << 2 << false << false << false << 38400 << true << QList<int>{2} << 1 << 38400 << true;
        // A known speed of 0 means none. A find at the current speed leaves SpeedFound at 0 and
        // unconfirmed.
        QTest::newRow("none, found at the current speed: unknown")
            << 2 << 2 << false << false << true << 0 << true << QList<int>{} << 1 << 0 << false;
        QTest::newRow("none, found by the scan")
            << 0 << 1 << false << false << true << 0 << true << QList<int>{1} << 2 << 19200 << true;
    }
    void knownSpeed()
    {
        QFETCH(int, gatewayCode);
        QFETCH(int, rwCode);
        QFETCH(bool, silent);
        QFETCH(bool, rejected);
        QFETCH(bool, tryCurrent);
        QFETCH(int, known);
        QFETCH(bool, found);
        QFETCH(QList<int>, changes);
        QFETCH(int, probes);
        QFETCH(int, speedFound);
        QFETCH(bool, confirmed);
        EngineRig rig(test::MakeTestImage(), 1);
        rig.MakeTelnet();
        rig.fake.gatewayCode = gatewayCode;
        rig.fake.normalCode = rwCode;
        rig.fake.normalSilent = silent;
        rig.fake.speedRejected = rejected;

        QCOMPARE(rig.engine.discovery.FindReaderWriter(false, tryCurrent, known), found);
        QCOMPARE(rig.fake.speedCodes, changes);
        // Each probe opens with two operation-mode requests, at whatever speed.
        QCOMPARE(int(rig.fake.bridged.count(kOperationMode)), 2 * probes);
        if (found) {
            QCOMPARE(rig.engine.discovery.SpeedFound, speedFound);
            QCOMPARE(rig.engine.discovery.SpeedConfirmed, confirmed);
            QCOMPARE(rig.op.allLog.count(kFound), 1);
            // A Speed line is logged only when the current speed was not tried first.
            QCOMPARE(countStartingWith(rig.op.allLog, QStringLiteral("Speed  : ")), tryCurrent ? 0 : 1);
        }
        QVERIFY(rig.op.mainEnabled);
    }

    void waitDialogAndMainWindow()
    {
        EngineRig rig(test::MakeTestImage(), 1);
        rig.MakeTelnet();
        rig.fake.normalSilent = true;
        rig.engine.state.SocketTimeout = 1000;
        // Watch the operator while the search runs.
        bool disabledSeen = false;
        bool waitSeen = false;
        // With interval 0 the timer fires on every event-loop pass, so these flags can only be set
        // if the search runs the event loop while it waits.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Each flag latches, so one moment of a disabled window or a visible dialog is enough.
            disabledSeen = disabledSeen || !rig.op.mainEnabled;
            waitSeen = waitSeen || rig.op.waitVisible;
        });
        timer.start(0);
        // The first argument true shows the wait dialog. With a silent R/W the search fails.
        QVERIFY(!rig.engine.discovery.FindReaderWriter(true, true));
        timer.stop();
        QVERIFY(disabledSeen);
        QVERIFY(waitSeen);
        QVERIFY(rig.op.waitOnTop);
        QCOMPARE(rig.op.waitCaption, QStringLiteral("しばらくお待ちください"));
        QCOMPARE(rig.op.waitLine, kCheckLine);
        QVERIFY(rig.op.statusHistory.contains(kCheckLine));
        // The guard: status line cleared and dialog hidden, also after a failed search.
        QVERIFY(!rig.op.waitVisible);
        QCOMPARE(rig.op.status, QString());
        QVERIFY(rig.op.mainEnabled);
    }

    void noConnectionAtCurrentSpeed()
    {
        EngineRig rig;
        rig.MakeTelnet();
        rig.engine.state.ConnParams.ClientPort = 1; // nothing listens there
        rig.engine.state.SocketTimeout = 500;
        QVERIFY(!rig.engine.discovery.FindReaderWriter(true, true));
        // When the connection at the current speed fails, no speed change is sent to the gateway.
        QVERIFY(rig.fake.speedCodes.isEmpty());
        QVERIFY(!rig.op.waitVisible);
        // A known speed changes nothing: without the connection nothing else is tried.
        QVERIFY(!rig.engine.discovery.FindReaderWriter(true, true, 38400));
        QVERIFY(rig.fake.speedCodes.isEmpty());
    }

    void probeNeedsOnlyTheSecondModeReply()
    {
        EngineRig rig;
        // The fake leaves the first frame unanswered, yet the probe succeeds on the second mode
        // reply alone.
        rig.fake.ignoreFrames = 1;
        QVERIFY(rig.engine.link.OpenSocket());
        QVERIFY(rig.engine.discovery.ProbeReaderWriter());
        QCOMPARE(rig.fake.frames.size(), 3); // two mode settings, then the ROM version request
        // The exact ROM version request that the probe sends last.
        QCOMPARE(rig.fake.frames[2], QByteArray::fromHex("02004f02900003e60d"));
    }

    void probeNotConnected()
    {
        EngineRig rig;
        // No socket was opened, so the probe fails before anything reaches the bridge.
        QVERIFY(!rig.engine.discovery.ProbeReaderWriter());
        QVERIFY(rig.fake.bridged.isEmpty());
    }

    void setupFindsTheReaderWriter()
    {
        EngineRig rig;
        rig.fake.gatewayCode = 2;
        rig.fake.normalCode = 2;
        const quint16 port = rig.fake.dataPort();
        // ConnParams is cleared so the address and port can come only from the settings callback.
        rig.engine.state.ConnParams = tagTCPIPPara{};
        // Stands in for the operator's settings dialog. Returning true accepts the values written
        // into p.
        rig.op.onSettings = [port](tagTCPIPPara& p, int&) {
            p.IPAddress = QStringLiteral("127.0.0.1");
            p.ClientPort = port;
            return true;
        };
        QVERIFY(rig.engine.SetupConnection());
        QVERIFY(rig.engine.gateway.Telnet());
        QCOMPARE(rig.engine.state.ConnParams.ClientPort, int(port));
        QCOMPARE(rig.engine.state.PasswordText, QStringLiteral("pqr"));
        QVERIFY(rig.op.allLog.contains(kFound));
        // The wait dialog was shown at least once during the set-up and hidden by the end.
        QVERIFY(rig.op.waitShown >= 1);
        QVERIFY(!rig.op.waitVisible);
        QCOMPARE(rig.op.status, QString());
        QVERIFY(!rig.engine.SettingsCancelled());
    }

    void setupThroughGatewayScanUsesTheFactoryPassword()
    {
        EngineRig rig;
        rig.fake.gatewayCode = 0;
        rig.fake.normalCode = 1;
        const quint16 port = rig.fake.dataPort();
        rig.op.onSettings = [port](tagTCPIPPara& p, int&) {
            p.IPAddress = QStringLiteral("127.0.0.1");
            p.ClientPort = port;
            return true;
        };
        QVERIFY(rig.engine.SetupConnection());
        // The R/W answers only at code 1, so the set-up needed exactly one speed change.
        QCOMPARE(rig.fake.speedCodes, QList<int>{1});
        // The text pqr must appear in no log or status line after a set-up that went through the
        // gateway scan.
        for (const QString& line : rig.op.allLog + rig.op.statusHistory)
            QVERIFY(!line.contains(QStringLiteral("pqr")));
    }

    void setupInRewriteMode()
    {
        EngineRig rig;
        rig.op.onSettings = [](tagTCPIPPara& p, int& reWrite) {
            p.IPAddress = QStringLiteral("127.0.0.1");
            // Setting reWrite to 1 chooses rewrite mode. The set-up then makes the Telnet object
            // but sends nothing on the bridge and opens no data link.
            reWrite = 1;
            return true;
        };
        QVERIFY(rig.engine.SetupConnection());
        QCOMPARE(rig.engine.state.ReWriteMode, 1);
        QVERIFY(rig.engine.gateway.Telnet());
        QTest::qWait(20); // anything sent would have arrived by now
        QVERIFY(rig.fake.bridged.isEmpty());
        QVERIFY(rig.fake.speedCodes.isEmpty());
        QCOMPARE(rig.op.waitShown, 1);
        QVERIFY(!rig.op.waitVisible);
        QVERIFY(!rig.engine.link.IsConnected());
    }

    void setupCancelled()
    {
        EngineRig rig;
        rig.op.onSettings = [](tagTCPIPPara& p, int&) {
            p.IPAddress = QStringLiteral("10.0.0.170");
            // Returning false cancels. The values written into p must not be taken over, as the IP
            // check below shows.
            return false;
        };
        QVERIFY(!rig.engine.SetupConnection());
        QVERIFY(rig.engine.SettingsCancelled());
        QVERIFY(rig.op.mainClosed);
        QVERIFY(!rig.engine.gateway.Telnet());
        // The address the rig set up stays in place, since the cancelled dialog's value is
        // dropped.
        QCOMPARE(rig.engine.state.ConnParams.IPAddress, QStringLiteral("127.0.0.1")); // not taken over
        QCOMPARE(rig.op.waitShown, 0);
        QVERIFY(rig.op.allLog.isEmpty());
        QVERIFY(rig.fake.bridged.isEmpty());
    }
};

// The GUI-less main creates a QCoreApplication, enough for sockets and timers without widgets.
QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
