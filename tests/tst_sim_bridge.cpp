// The simulated gateway's data bridge and serial line: pass-through, speed mismatch
// (lost or garbled), one client at a time, serial timing, link drop, binding.
#include "tst_sim_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <functional>

using namespace simtest;
using vx5sim::Simulator;

namespace {
using Tweak = std::function<void(vx5sim::Config&)>;

std::unique_ptr<Simulator> startSim(const Tweak& tweak = {})
{
    vx5sim::Config c = testConfig();
    if (tweak)
        tweak(c);
    auto sim = std::make_unique<Simulator>(c);
    QString error;
    if (!sim->start(&error))
        qWarning() << error;
    return sim;
}

void bootLoader(vx5sim::Config& c) { c.startInBootLoader = true; }
} // namespace

class TestSimBridge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mismatch_data()
    {
        QTest::addColumn<int>("gateway");
        QTest::addColumn<int>("rw");
        QTest::addColumn<bool>("crosses");
        QTest::newRow("9600 vs 38400") << 9600 << 38400 << false;
        QTest::newRow("19200 vs 38400") << 19200 << 38400 << false;
        QTest::newRow("57600 vs 38400") << 57600 << 38400 << false;
        QTest::newRow("38400 both") << 38400 << 38400 << true;
        QTest::newRow("19200 both") << 19200 << 19200 << true;
        QTest::newRow("9600 both") << 9600 << 9600 << true;
    }

    // A byte crosses only when both sides of the serial line run at the same speed.
    void mismatch()
    {
        QFETCH(int, gateway);
        QFETCH(int, rw);
        QFETCH(bool, crosses);
        auto sim = startSim([&](vx5sim::Config& c) {
            c.gatewaySpeed = gateway;
            c.rwSpeed = rw;
        });
        Client pc;
        QVERIFY(pc.connectTo(sim->dataPort()));
        const QByteArray request = operationModeRequest();
        const QByteArray reply = pc.exchange(request, crosses ? 7 : 0);
        QCOMPARE(reply.size(), crosses ? 7 : 0);
        QCOMPARE(sim->bridgeReceived(), request);
        QCOMPARE(sim->rwReceived(), crosses ? request : QByteArray());
        QCOMPARE(sim->bridgeSent(), reply);
        const vx5sim::Counters n = sim->counters();
        QCOMPARE(n.pcBytes, 14);
        QCOMPARE(n.toRwBytes, crosses ? 14 : 0);
        QCOMPARE(n.lostBytes, crosses ? 0 : 14);
        QCOMPARE(n.fromRwBytes, crosses ? 7 : 0);
    }

    // With --garble the PC gets a few noise bytes instead of silence.
    void garbleToRw()
    {
        auto sim = startSim([](vx5sim::Config& c) { c.garble = true; });
        Client pc;
        QVERIFY(pc.connectTo(sim->dataPort()));
        QVERIFY(pc.expectExactly(0));
        pc.send(operationModeRequest());
        QVERIFY(pc.expectExactly(7));
        QCOMPARE(sim->counters().noiseBytes, 7);
        QCOMPARE(sim->counters().toRwBytes, 0);
        QCOMPARE(sim->rwState(), Simulator::RwState::Normal);
    }

    void fromRwMismatch_data()
    {
        QTest::addColumn<bool>("garble");
        QTest::newRow("lost") << false;
        QTest::newRow("garbled") << true;
    }

    // A reply still on the wire when the gateway's speed changes does not arrive intact.
    void fromRwMismatch()
    {
        QFETCH(bool, garble);
        auto sim = startSim([&](vx5sim::Config& c) {
            bootLoader(c);
            c.serialTiming = true;
            c.garble = garble;
        });
        Client pc;
        QVERIFY(pc.connectTo(sim->dataPort()));
        connect(sim.get(), &Simulator::bytesToRw, sim.get(), [&sim] { sim->setGatewaySpeed(57600); });
        pc.send(hex("70"));
        QTRY_COMPARE(sim->counters().lostBytes, 2);
        QVERIFY(pc.expectExactly(garble ? 1 : 0));
        QCOMPARE(sim->counters().fromRwBytes, 0);
    }

    // With serial timing, bytes take 10 bits each at the line's speed, both ways.
    void serialTiming()
    {
        auto sim = startSim([](vx5sim::Config& c) {
            bootLoader(c);
            c.serialTiming = true;
        });
        Client pc;
        QVERIFY(pc.connectTo(sim->dataPort()));
        QElapsedTimer clock;
        clock.start();
        pc.send(zeros(48));
        QVERIFY(pc.waitFor(3));
        // 48 bytes out and one back at 9600 bps: at least 49 * 10 / 9600 s.
        QVERIFY2(clock.elapsed() >= 50, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(pc.take(), hex("B0B0B0"));

        // The baud echo still reaches the gateway at the old speed.
        QCOMPARE(pc.exchange(hex("B3"), 1), hex("B3"));
        QCOMPARE(sim->rwSpeed(), 57600);
        sim->setGatewaySpeed(57600);
        pc.send(idCommand());
        clock.restart();
        QCOMPARE(pc.exchange(pageCommand(0x40, QByteArray(256, char(0xFF))) + hex("70"), 2).size(), 2);
        QVERIFY2(clock.elapsed() >= 45, qPrintable(QString::number(clock.elapsed()))); // 262 bytes at 57600
    }

    void passThroughExact()
    {
        auto sim = startSim(bootLoader);
        Client pc;
        QVERIFY(pc.connectTo(sim->dataPort()));
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        // 0xFF is no command: after whatever command the values began, the filler
        // completes it and the status request stands on its own.
        const QByteArray stream = all + QByteArray(259, char(0xFF)) + hex("70");
        pc.send(stream);
        QVERIFY(pc.waitFor(2));
        QTest::qWait(kQuietMs);
        QCOMPARE(sim->bridgeReceived(), stream);
        QCOMPARE(sim->rwReceived(), stream);
        const QByteArray back = pc.take();
        QCOMPARE(sim->bridgeSent(), back);
        QVERIFY(back.size() >= 2);
    }

    // One client at a time: a second one waits and is served when the first closes.
    void queuedClient()
    {
        auto sim = startSim(bootLoader);
        QSignalSpy opened(sim.get(), &Simulator::dataClientConnected);
        auto a = std::make_unique<Client>();
        QVERIFY(a->connectTo(sim->dataPort()));
        QTRY_COMPARE(opened.size(), 1);
        Client b;
        QVERIFY(b.connectTo(sim->dataPort()));
        b.send(hex("B0"));
        QVERIFY(b.expectExactly(0));
        QCOMPARE(a->exchange(hex("B0"), 1), hex("B0"));
        a->socket.disconnectFromHost();
        a.reset();
        QVERIFY(b.waitFor(1)); // its early byte is served now
        QCOMPARE(b.take(), hex("B0"));
        QCOMPARE(sim->counters().bridgeConnections, 2);
    }

    void tooManyClients()
    {
        auto sim = startSim();
        Client active;
        QVERIFY(active.connectTo(sim->dataPort()));
        QTRY_VERIFY(sim->hasDataClient());
        std::vector<std::unique_ptr<Client>> waiting;
        for (int i = 0; i < 4; ++i) {
            waiting.push_back(std::make_unique<Client>());
            QVERIFY(waiting.back()->connectTo(sim->dataPort()));
        }
        // Windows' sockets may report the reset before the connection itself, so the
        // client need not see itself connected; the counter says it was turned away.
        Client extra;
        extra.connectTo(sim->dataPort());
        QVERIFY(extra.waitClosed());
        QTRY_COMPARE(sim->counters().bridgeRejected, 1);
        QCOMPARE(active.socket.state(), QAbstractSocket::ConnectedState);
    }

    // Closing the bridge leaves the R/W as it was: boot loader, speed, ID.
    void closeDoesNotReset()
    {
        auto sim = startSim(bootLoader);
        {
            Client pc;
            QVERIFY(pc.connectTo(sim->dataPort()));
            QCOMPARE(pc.exchange(hex("B3"), 1), hex("B3"));
            sim->setGatewaySpeed(57600);
            pc.send(idCommand());
            QCOMPARE(pc.exchange(hex("70"), 2), hex("800C"));
        }
        QTRY_VERIFY(!sim->hasDataClient());
        Client again;
        QVERIFY(again.connectTo(sim->dataPort()));
        QCOMPARE(again.exchange(hex("70"), 2), hex("800C"));
        QCOMPARE(sim->rwSpeed(), 57600);
    }

    void dropAtPage_data()
    {
        QTest::addColumn<bool>("timing");
        QTest::newRow("instant") << false;
        QTest::newRow("serial timing") << true;
    }

    // The link drops as the fault's page begins; that page never reaches the flash, and
    // after reconnecting it programs (the fault strikes once per run).
    void dropAtPage()
    {
        QFETCH(bool, timing);
        auto sim = startSim([&](vx5sim::Config& c) {
            bootLoader(c);
            c.faults.dropAtPage = 0x45;
            c.serialTiming = timing;
        });
        auto pc = std::make_unique<Client>();
        QVERIFY(pc->connectTo(sim->dataPort()));
        pc->send(idCommand() + hex("A7D0"));
        QCOMPARE(pc->exchange(hex("70"), 2), hex("800C"));
        const QByteArray data(256, char(0x12));
        QCOMPARE(pc->exchange(pageCommand(0x44, data) + hex("70"), 2), hex("800C"));
        pc->send(pageCommand(0x45, data) + hex("70"));
        QVERIFY(pc->waitClosed());
        QCOMPARE(pc->take(), QByteArray());
        QCOMPARE(sim->flash().mid(0x0500, 256), QByteArray(256, char(0xFF)));
        QCOMPARE(sim->rwState(), Simulator::RwState::BootLoader);
        QVERIFY(sim->idAccepted());
        pc = std::make_unique<Client>();
        QVERIFY(pc->connectTo(sim->dataPort()));
        QCOMPARE(pc->exchange(pageCommand(0x45, data) + hex("70"), 2), hex("800C"));
        QCOMPARE(sim->flash().mid(0x0500, 256), data);
    }

    void dropByRequest()
    {
        auto sim = startSim();
        Client pc;
        QVERIFY(pc.connectTo(sim->dataPort()));
        QTRY_VERIFY(sim->hasDataClient());
        sim->dropDataClient();
        QVERIFY(pc.waitClosed());
        QVERIFY(!sim->hasDataClient());
    }

    // Both servers listen on the given address only.
    void bindsOnlyToAddress()
    {
        auto sim = startSim();
        for (quint16 port : {sim->dataPort(), sim->telnetPort()}) {
            QTcpSocket other;
            other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port);
            QVERIFY(waitUntil([&] { return other.state() == QAbstractSocket::UnconnectedState; }));
            QCOMPARE(other.error(), QAbstractSocket::ConnectionRefusedError);
        }
    }

    void portTaken()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        vx5sim::Config c = testConfig();
        c.telnetPort = squatter.serverPort();
        Simulator sim(c);
        QString error;
        QVERIFY(!sim.start(&error));
        QVERIFY2(error.contains(QString::number(squatter.serverPort())), qPrintable(error));
        QVERIFY(!sim.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestSimBridge)
#include "tst_sim_bridge.moc"
