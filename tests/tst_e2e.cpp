// End to end: the real main window (offscreen) against the simulated gateway and
// R/W over loopback TCP, on the test clock so the long waits pass quickly.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTcpServer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "engine/SpeedMemory.h"
#include "sim/Simulator.h"
#include "support/ManualClock.h"
#include "support/OperatorRobot.h"
#include "support/TestImage.h"
#include "tst_sim_support.h"
#include "ui/ConfErr1.h"
#include "ui/ConfirmDlg.h"
#include "ui/Resources.h"
#include "ui/SetIPAddr1.h"
#include "ui/VX5UpdateForm.h"

using namespace vx5;
using vx5::test::ManualClock;
using vx5::test::OperatorRobot;
using vx5sim::Simulator;

namespace {

// Log lines compared as whole entries by InOrder and QStringList lookups, so the spacing inside
// them must match exactly.
const QString kIdOk = QStringLiteral("ID照合     : OK");
const QString kEraseOk = QStringLiteral("イレース   : OK");
const QString kWriteOk = QStringLiteral("ライト     : OK");
const QString kVerifyOk = QStringLiteral("ベリファイ : OK");
const QString kUpdateOk = QStringLiteral("アップデートが正常に終了しました。");
const QString kUpdateNg = QStringLiteral("アップデートに失敗しました。");
const QString kFound = QStringLiteral("Find VX5 R/W ");
const QString kPowerCycle = QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。");
const QString kRestartAgain = QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。");
const QString kRestartRewrite =
    QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。");
const QString kCheckSetup = QStringLiteral("R/Wの接続、設定を確認してください。");
// The message-box text shown when the speed change fails, as in failures stage 0 and
// fastBaudEchoFails.
const QString kBaudBox = QStringLiteral("ボーレイトが変更できませんでした。接続を再確認してください");
const QString kDefaultSpeedAdvice = QStringLiteral("通信速度を標準（57600bps）に戻すと書き込めることがあります。");
// The window-title suffix that marks fast mode, checked in place of the plain " for VX5-M417"
// suffix.
const QString kFastCaption = QStringLiteral(" for VX5-M417（高速モード）");

// Developer aid (VX5_E2E_TRACE set): the log as it grows, with real time, to find
// slow steps.
class LogTrace : public QObject {
public:
    // Does nothing unless VX5_E2E_TRACE is set. Otherwise it polls every 5 ms, and it only gets to
    // run when the form spins the event loop during its waits.
    LogTrace()
    {
        if (!qEnvironmentVariableIsSet("VX5_E2E_TRACE"))
            return;
        clock_.start();
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        timer_.start();
    }

private:
    void step()
    {
        // Searches the top-level widgets for the update form on every tick, so the form may be
        // created after the trace starts.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* form = qobject_cast<TVX5UpdateForm*>(w)) {
                const QStringList lines = form->MemoText().split(QLatin1Char('\n'));
                // Prints only the lines after the ones already printed. If the memo shrinks,
                // nothing prints until it grows past traced_ again.
                for (int i = traced_; i < lines.size(); ++i)
                    qInfo("%6lld ms  %s", clock_.elapsed(), qPrintable(lines[i]));
                traced_ = int(lines.size());
                const QString st = form->StatusText();
                // The status is printed only when it changes, so a steady status does not flood
                // the output.
                if (st != lastStatus_)
                    qInfo("%6lld ms  [status] %s", clock_.elapsed(), qPrintable(st));
                lastStatus_ = st;
            }
        }
    }

    QTimer timer_;
    QElapsedTimer clock_;
    int traced_ = 0;
    QString lastStatus_;
};

// One run of the tool against one simulator.
struct Rig {
    // tune edits the test configuration before the simulator is built. The defaults stand when it
    // is empty.
    explicit Rig(const std::function<void(vx5sim::Config&)>& tune = {}, EngineOptions options = {})
    {
        vx5sim::Config c = simtest::testConfig();
        if (tune)
            tune(c);
        sim = std::make_unique<Simulator>(c);
        QString why;
        // A failed start is only reported as a warning here, so each test checks started itself.
        started = sim->start(&why);
        if (!started)
            qWarning() << why;
        // The flash window at 0xA000 to 0xBFFF as it was before any update, so tests can prove the
        // update never touches it.
        installedKept = sim->flash().mid(0xA000, 0x2000);
        image = LoadResource(kImageResource);
        // The form reaches the simulator's Telnet port through the options, and the robot is given
        // the data port below.
        options.telnetPort = sim->telnetPort();
        form = std::make_unique<TVX5UpdateForm>(clock, image, Secrets(), options);
        // The robot enters this port in the settings dialog. startupNoConnection swaps it for a
        // closed one.
        robot.port = sim->dataPort();
    }
    ~Rig()
    {
        // The form goes first, then the simulator it talks to, and both go before the clock and
        // robot they were given.
        form.reset();
        sim.reset();
    }

    // A memo ending in a newline gives a final empty entry, which the InOrder calls match with a
    // trailing QString().
    QStringList Log() const { return form->MemoText().split(QLatin1Char('\n')); }

    // The bytes the PC sent on the data bridge since the update command.
    QByteArray SentSinceUpdate() const { return sim->bridgeReceived().mid(bridgeMark); }

    void RunUpdate()
    {
        // Records the bridge length before the click, so SentSinceUpdate holds only the update's
        // bytes.
        bridgeMark = sim->bridgeReceived().size();
        form->MnUpdate1Click();
    }

    ManualClock clock{0, 1};
    OperatorRobot robot;
    LogTrace trace;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<TVX5UpdateForm> form;
    QByteArray image;
    QByteArray installedKept;
    bool started = false;
    int bridgeMark = 0;
};

// Lines of the log in this order (other lines may come between them).
bool InOrder(const QStringList& log, const QStringList& wanted, QString* missing)
{
    // Each wanted line is searched from just after the previous match. For log {a, b, a, c} and
    // wanted {b, a, c}, b is found at 1, a at 2 and c at 3. missing must not be null, and it gets
    // the first line not found.
    int at = 0;
    for (const QString& w : wanted) {
        at = int(log.indexOf(w, at));
        if (at < 0) {
            *missing = w;
            return false;
        }
        ++at;
    }
    return true;
}

QByteArray Ranges(const QByteArray& flash)
{
    // Cuts out the 0x2000-byte window at 0xA000. A 131072-byte image leaves 40960 + 81920 = 122880
    // bytes to compare.
    return flash.mid(0, 0xA000) + flash.mid(0xC000);
}

// The gateway speed commands among the Telnet lines, from line from on.
QStringList SpeedCommands(const Simulator& sim, int from = 0)
{
    QStringList speeds;
    const QStringList lines = sim.telnetLines();
    // from skips earlier lines, so a test can look only at commands sent after a mark.
    for (int i = from; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("bps=")))
            speeds << lines[i];
    }
    return speeds;
}

// Fast mode's options with the speeds kept in dir.
EngineOptions FastOptions(const QTemporaryDir& dir, int bootSpeed, bool rememberSpeed)
{
    EngineOptions o;
    o.bootSpeed = bootSpeed;
    o.rememberSpeed = rememberSpeed;
    // The speeds file lives in the temporary directory, so each test starts without one unless it
    // writes its own.
    o.stateFile = dir.filePath(QStringLiteral("speeds.json"));
    return o;
}

} // namespace

// QTEST_MAIN below builds a QApplication, which the real main window and its dialogs need.
class TestEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void happyPath();
    void rewriteMode();
    void failures_data();
    void failures();
    void startupNoConnection();
    void linkLostDuringWrite_data();
    void linkLostDuringWrite();
    void startupNoRomVersion();
    void startupUnsupportedModel();
    void cancelSettingsEndsQuietly();
    void fastUpdate();
    void fastBaudEchoFails();
    void fastSearch_data();
    void fastSearch();
};

void TestEndToEnd::happyPath()
{
    // The gateway starts at 9600 and the R/W at 38400, so the start-up must move the gateway to
    // 38400 before it finds the R/W.
    Rig rig([](vx5sim::Config& c) {
        c.gatewaySpeed = 9600;
        c.rwSpeed = 38400;
    });
    QVERIFY(rig.started);
    QCOMPARE(rig.image.size(), 131072);
    rig.form->StartUp();
    QVERIFY(rig.form->isVisible());
    QVERIFY(rig.form->windowTitle().endsWith(QStringLiteral(" for VX5-M417")));
    QVERIFY(rig.robot.boxes.isEmpty());
    QCOMPARE(rig.sim->gatewaySpeed(), 38400);
    QCOMPARE(rig.form->engine().State().UpdateEnabled, 1);
    QString missing;
    // The trailing QString() requires an empty line somewhere after the Module line.
    QVERIFY2(InOrder(rig.Log(), {QStringLiteral("ROM Version : 1040*****"), kFound, QStringLiteral("Module : M417     "), QString()}, &missing),
             qPrintable(missing + QStringLiteral("\n") + rig.form->MemoText()));

    rig.RunUpdate();
    QCOMPARE(rig.robot.verdicts, QStringList{QStringLiteral("OK")});
    QCOMPARE(rig.robot.verdictLines, QStringList{QStringLiteral("アップデートが正常に終了しました")});
    // After the verify the tool searches again and logs the speed it found, before the final OK
    // line.
    QVERIFY2(InOrder(rig.Log(), {kIdOk, kEraseOk, kWriteOk, kVerifyOk, kFound, QStringLiteral("Speed  : 38400"), kUpdateOk, QString()},
                     &missing),
             qPrintable(missing + QStringLiteral("\n") + rig.form->MemoText()));
    QVERIFY(rig.Log().filter(QStringLiteral("実行時間: ")).size() == 1);

    // The flash holds the image on both programmed ranges; the kept window is untouched.
    const QByteArray flash = rig.sim->flash();
    QVERIFY(Ranges(flash) == Ranges(rig.image));
    QCOMPARE(flash.mid(0xA000, 0x2000), rig.installedKept);
    // The programmed ranges are 122880 bytes, and the simulator counts 480 pages for them.
    QCOMPARE(rig.sim->counters().pagesProgrammed, qint64(480));
    // What the R/W reports is what the tool computes from its own image.
    QCOMPARE(rig.sim->flashCrc(), rig.form->engine().ImageCrc());
    QCOMPARE(rig.sim->flashCrc(), test::RangesCrc(rig.image));
    // Back at the R/W's own speed, and the update may run again.
    QCOMPARE(rig.sim->rwState(), Simulator::RwState::Normal);
    QCOMPARE(rig.sim->gatewaySpeed(), 38400);
    QVERIFY(rig.form->UpdateAction()->isEnabled());
    QVERIFY(rig.form->isEnabled());
    QCOMPARE(rig.form->GaugeValue(), 0);
    QVERIFY(rig.form->StepTitle().isEmpty());
}

void TestEndToEnd::rewriteMode()
{
    Rig rig([](vx5sim::Config& c) {
        // The simulator starts in its boot loader, and the robot ticks the rewrite box, so the
        // start-up must not talk to the R/W.
        c.startInBootLoader = true;
        c.gatewaySpeed = 38400;
    });
    QVERIFY(rig.started);
    rig.robot.rewrite = true;
    rig.form->StartUp();
    QVERIFY(rig.form->isVisible());
    // Zero frames and an empty bridge show that the start-up in rewrite mode sent the R/W nothing.
    QCOMPARE(rig.sim->counters().frames, qint64(0));
    QVERIFY(rig.Log().contains(QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。")));
    QVERIFY(rig.sim->bridgeReceived().isEmpty());

    rig.RunUpdate();
    QCOMPARE(rig.robot.verdicts, QStringList{QStringLiteral("OK")});
    // The boot loader is already running, so the update never enters program mode.
    QCOMPARE(rig.sim->counters().programModeEntries, qint64(0));
    // The first bytes after the gateway's speed change are the 9600-bps sync.
    const QByteArray sent = rig.SentSinceUpdate();
    QVERIFY(!sent.isEmpty());
    QCOMPARE(quint8(sent.at(0)), quint8(0xB0));
    // This is the frame that ends the "another model" failure, and it is never sent in rewrite
    // mode.
    QVERIFY(!sent.contains(QByteArray::fromHex("02004f019303e80d")));
    QVERIFY(Ranges(rig.sim->flash()) == Ranges(rig.image));
}

void TestEndToEnd::failures_data()
{
    // Each stage is the value FailStage must report. Advice lists the lines that start two entries
    // after the NG line.
    QTest::addColumn<int>("stage");
    QTest::addColumn<QStringList>("advice");
    QTest::addColumn<QByteArray>("lastSent"); // the last bytes the PC sent: nothing followed them
    const QStringList speedOrModel{kCheckSetup, kPowerCycle, kRestartAgain};
    const QStringList plain{kPowerCycle, kRestartAgain};
    // Per fastUpdate's comment, 0xB3 is the speed byte the default mode sends.
    QTest::newRow("0 wrong baud echo") << 0 << speedOrModel << QByteArray::fromHex("b3");
    QTest::newRow("1 ID rejected") << 1 << plain << QByteArray::fromHex("7075");
    QTest::newRow("2 erase error") << 2 << QStringList{kPowerCycle, kRestartRewrite} << QByteArray::fromHex("7050");
    QTest::newRow("3 program error") << 3 << QStringList{kPowerCycle, kRestartRewrite} << QByteArray::fromHex("7050");
    // The flash was erased and written: after the power cycle the boot loader waits.
    QTest::newRow("4 CRC wrong") << 4 << QStringList{kPowerCycle, kRestartRewrite} << QByteArray::fromHex("9f");
    QTest::newRow("5 another model") << 5 << speedOrModel << QByteArray::fromHex("02004f019303e80d");
}

void TestEndToEnd::failures()
{
    QFETCH(int, stage);
    QFETCH(QStringList, advice);
    QFETCH(QByteArray, lastSent);
    // A page inside the second programmed range, beyond the first 160 pages.
    constexpr int kBadPage = 0x150;
    Rig rig([](vx5sim::Config& c) {
        c.gatewaySpeed = 38400;
        c.rwSpeed = 38400;
    });
    QVERIFY(rig.started);
    rig.form->StartUp();
    QCOMPARE(rig.form->engine().State().UpdateEnabled, 1);

    // The fault is set after StartUp, so the start-up runs clean and only the update fails.
    auto& f = rig.sim->config().faults;
    switch (stage) {
    case 0: f.wrongBaudEcho = true; break;
    case 1: f.idRejected = true; break;
    case 2: f.eraseError = true; break;
    case 3: f.programErrorPage = kBadPage; break;
    case 4: f.crcWrong = true; break;
    case 5: f.modelName = QStringLiteral("M999"); break;
    }
    rig.RunUpdate();

    QCOMPARE(rig.robot.verdicts, QStringList{QStringLiteral("NG")});
    QCOMPARE(rig.robot.verdictLines, QStringList{QStringLiteral("アップデートに失敗しました")});
    const QStringList log = rig.Log();
    const int ng = int(log.lastIndexOf(kUpdateNg));
    QVERIFY2(ng >= 0, qPrintable(rig.form->MemoText()));
    // One line lies between the NG line and the advice, so the advice starts at ng + 2.
    QCOMPARE(log.mid(ng + 2, advice.size()), advice);
    QCOMPARE(rig.form->engine().FailStage(), stage);
    // After NG the update action and menu are disabled, but the window as a whole stays usable.
    QVERIFY(!rig.form->UpdateAction()->isEnabled());
    QVERIFY(!rig.form->UpdateMenu()->isEnabled());
    QVERIFY(rig.form->isEnabled());

    const QByteArray sent = rig.SentSinceUpdate();
    // On failure the message shows the last 16 bytes sent, to see what came instead.
    QVERIFY2(sent.endsWith(lastSent), qPrintable(sent.right(16).toHex(' ')));
    if (stage == 0)
        QCOMPARE(rig.robot.boxes, QStringList{kBaudBox});
    if (stage == 3) {
        // Pages before the bad one, none after it, and no CRC request.
        QCOMPARE(rig.sim->counters().pagesProgrammed, qint64(160 + (kBadPage - 0x100)));
        QCOMPARE(rig.sim->counters().crcRequests, qint64(0));
    }
    if (stage == 5)
        QCOMPARE(rig.sim->counters().programModeEntries, qint64(0));

    // The update command stays refused after NG.
    const int before = rig.robot.verdicts.size();
    rig.form->MnUpdate1Click();
    QCOMPARE(rig.robot.verdicts.size(), before);
}

void TestEndToEnd::startupNoConnection()
{
    Rig rig;
    QVERIFY(rig.started);
    quint16 closedPort;
    {
        // The server listens on a free port and closes when the block ends, leaving a port where
        // nothing listens.
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost, 0));
        closedPort = s.serverPort();
    }
    rig.robot.port = closedPort;
    rig.form->StartUp();
    const QString bad = QStringLiteral("IPアドレス値が間違っています。");
    QString missing;
    QVERIFY2(InOrder(rig.Log(), {bad, QStringLiteral("R/Wの接続を確認してください。"), QString()}, &missing),
             qPrintable(rig.form->MemoText()));
    QCOMPARE(rig.robot.boxes, QStringList{bad});
    QCOMPARE(rig.form->engine().State().UpdateEnabled, 0);
    QVERIFY(rig.form->windowTitle().endsWith(QStringLiteral(" for VX5-M417")));
    // The data-port failure stops the start-up before any Telnet connection is made.
    QCOMPARE(rig.sim->counters().telnetConnections, qint64(0));
}

// The gateway loses the data link in the middle of the write: the operator sees
// one "ClientSocket Error" at once, not an unchanged screen until the time-out.
void TestEndToEnd::linkLostDuringWrite_data()
{
    QTest::addColumn<bool>("reset"); // reset (RST) or orderly close (FIN)
    QTest::newRow("reset") << true;
    QTest::newRow("orderly close") << false;
}

void TestEndToEnd::linkLostDuringWrite()
{
    QFETCH(bool, reset);
    Rig rig([](vx5sim::Config& c) {
        c.gatewaySpeed = 38400;
        c.rwSpeed = 38400;
    });
    QVERIFY(rig.started);
    rig.form->StartUp();
    QCOMPARE(rig.form->engine().State().UpdateEnabled, 1);
    // dropAtPage makes the simulator reset the bridge at page 0x150.
    rig.sim->config().faults.dropAtPage = 0x150;
    if (!reset) {
        // Close the bridge in order at the same moment instead of the fault's reset.
        rig.sim->config().faults.dropAtPage = -1;
        QObject::connect(rig.sim.get(), &vx5sim::Simulator::pageProgrammed, rig.sim.get(), [&rig](int page, bool) {
            if (page == 0x14F)
                rig.sim->closeDataClient();
        });
    }
    rig.RunUpdate();

    // The lost link counts as a failure at the write stage.
    QCOMPARE(rig.form->engine().FailStage(), 3);
    const QStringList log = rig.Log();
    const int writeNg = int(log.indexOf(QStringLiteral("ライト     : NG")));
    QVERIFY2(writeNg > 0, qPrintable(rig.form->MemoText()));
    // Exactly one socket error, and it appears before the write NG line.
    QCOMPARE(log.count(QStringLiteral("ClientSocket Error")), 1);
    QVERIFY(log.indexOf(QStringLiteral("ClientSocket Error")) < writeNg);
}

void TestEndToEnd::startupNoRomVersion()
{
    Rig rig([](vx5sim::Config& c) { c.gatewaySpeed = 38400; });
    QVERIFY(rig.started);
    // The search's probe is answered; the start-up's own version request is not.
    int versionRequests = 0;
    const QByteArray request = QByteArray::fromHex("02004f02900003e60d");
    QObject::connect(rig.sim.get(), &Simulator::bytesToRw, rig.sim.get(), [&](const QByteArray& bytes) {
        // The && means the counter only advances on a version request, so the fault is switched on
        // once, at the first request.
        if (bytes.contains(request) && ++versionRequests == 1)
            rig.sim->config().faults.noRomVersion = true;
    });
    rig.form->StartUp();
    const QString notFound = QStringLiteral("R/Wモジュールが見つかりませんでした。");
    QString missing;
    QVERIFY2(InOrder(rig.Log(), {kFound, notFound, QStringLiteral("R/Wの接続を確認してください。"), QString()}, &missing),
             qPrintable(missing + QStringLiteral("\n") + rig.form->MemoText()));
    // No box at start-up. The missing module is reported by a box only when the update is tried.
    QVERIFY(rig.robot.boxes.isEmpty());
    rig.form->MnUpdate1Click();
    QCOMPARE(rig.robot.boxes, QStringList{notFound});
    QCOMPARE(rig.robot.verdicts.size(), 0);
}

void TestEndToEnd::startupUnsupportedModel()
{
    Rig rig([](vx5sim::Config& c) {
        c.gatewaySpeed = 38400;
        // The simulator reports model M418, which this tool refuses.
        c.faults.modelName = QStringLiteral("M418");
    });
    QVERIFY(rig.started);
    rig.form->StartUp();
    const QString unsupported = QStringLiteral("対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。");
    QVERIFY(rig.Log().contains(QStringLiteral("Module : M418     ")));
    QCOMPARE(rig.robot.boxes, QStringList{unsupported});
    QCOMPARE(rig.form->engine().State().UpdateEnabled, 0);
    rig.form->MnUpdate1Click();
    // The update click repeats the refusal box, and program mode is never entered.
    QCOMPARE(rig.robot.boxes, (QStringList{unsupported, unsupported}));
    QCOMPARE(rig.sim->counters().programModeEntries, qint64(0));
}

void TestEndToEnd::cancelSettingsEndsQuietly()
{
    Rig rig;
    QVERIFY(rig.started);
    // The robot cancels the settings dialog. The form closes without logging anything or opening a
    // connection.
    rig.robot.cancelSettings = true;
    rig.form->StartUp();
    QVERIFY(!rig.form->isVisible());
    QVERIFY(rig.form->IsClosed());
    QVERIFY(rig.robot.boxes.isEmpty());
    QVERIFY(rig.form->MemoText().isEmpty());
    // No Telnet object was made: nothing reached the gateway on either port.
    QCOMPARE(rig.sim->counters().telnetConnections, qint64(0));
    QCOMPARE(rig.sim->counters().bridgeConnections, qint64(0));
}

// Fast mode, both parts: the remembered speed first, the boot loader at 115200.
void TestEndToEnd::fastUpdate()
{
    QTemporaryDir dir;
    // The boot loader runs at 115200, and the speed found is kept in the state file.
    const EngineOptions fast = FastOptions(dir, 115200, true);
    Rig rig(
        [](vx5sim::Config& c) {
            c.gatewaySpeed = 9600;
            c.rwSpeed = 38400;
        },
        fast);
    QVERIFY(rig.started);
    // 38400 is stored beforehand for this address and port, so the start-up goes straight to it.
    QVERIFY(SpeedMemory::Remember(fast.stateFile, QStringLiteral("127.0.0.1"), rig.sim->dataPort(), 38400));
    rig.form->StartUp();
    QVERIFY2(rig.form->windowTitle().endsWith(kFastCaption), qPrintable(rig.form->windowTitle()));
    // The kept speed is right, so the start-up sends one speed command and no scan.
    QCOMPARE(SpeedCommands(*rig.sim), QStringList{QStringLiteral("bps=17")});
    QCOMPARE(rig.form->engine().State().UpdateEnabled, 1);

    QList<int> pageSpeeds; // of the R/W and the gateway when each page was programmed
    QObject::connect(rig.sim.get(), &Simulator::pageProgrammed, rig.sim.get(), [&](int, bool) {
        pageSpeeds << rig.sim->rwSpeed() << rig.sim->gatewaySpeed();
    });
    const int telnetMark = int(rig.sim->telnetLines().size());
    rig.RunUpdate();
    QCOMPARE(rig.robot.verdicts, QStringList{QStringLiteral("OK")});

    // The sync at 9600 as always, then 0xB4 where the default mode sends 0xB3.
    const QByteArray sent = rig.SentSinceUpdate();
    // 0xB0, then 16 zero bytes, then the fast-mode speed byte.
    const QByteArray syncThenBaud = QByteArray::fromHex("b0") + QByteArray(16, '\0') + QByteArray::fromHex("b4");
    QVERIFY2(sent.contains(syncThenBaud),
             qPrintable(sent.left(64).toHex(' ')));
    // Sync, the boot loader's speed, and after the restart the speed found before.
    QCOMPARE(SpeedCommands(*rig.sim, telnetMark),
             (QStringList{QStringLiteral("bps=15"), QStringLiteral("bps=19"), QStringLiteral("bps=17")}));
    // Each page adds two entries, the R/W's speed and the gateway's, so 960 entries all equal to
    // 115200 mean both sides ran every page at 115200.
    QCOMPARE(pageSpeeds.size(), 2 * 480);
    QCOMPARE(pageSpeeds.count(115200), 2 * 480);
    QCOMPARE(rig.sim->counters().pagesProgrammed, qint64(480));
    QCOMPARE(rig.sim->flashCrc(), rig.form->engine().ImageCrc());
    QVERIFY(Ranges(rig.sim->flash()) == Ranges(rig.image));
    QString missing;
    QVERIFY2(InOrder(rig.Log(), {kVerifyOk, kFound, QStringLiteral("Speed  : 38400"), kUpdateOk}, &missing),
             qPrintable(missing + QStringLiteral("\n") + rig.form->MemoText()));
    QCOMPARE(rig.sim->gatewaySpeed(), 38400);
    // The speed found after the restart is kept again for this address and port.
    QCOMPARE(SpeedMemory::Recall(fast.stateFile, QStringLiteral("127.0.0.1"), rig.sim->dataPort()), 38400);
}

// The boot loader does not take 115200: NG at the speed change, with one more
// advice line, and no fall-back in the middle of the update.
void TestEndToEnd::fastBaudEchoFails()
{
    QTemporaryDir dir;
    Rig rig(
        [](vx5sim::Config& c) {
            c.gatewaySpeed = 38400;
            c.rwSpeed = 38400;
        },
        FastOptions(dir, 115200, false));
    QVERIFY(rig.started);
    rig.form->StartUp();
    QVERIFY(rig.form->windowTitle().endsWith(kFastCaption));
    // The fault is set after the start-up, so only the update's speed change fails.
    rig.sim->config().faults.wrongBaudEcho = true;
    const int telnetMark = int(rig.sim->telnetLines().size());
    rig.RunUpdate();

    QCOMPARE(rig.robot.verdicts, QStringList{QStringLiteral("NG")});
    QCOMPARE(rig.form->engine().FailStage(), 0);
    QCOMPARE(rig.robot.boxes, QStringList{kBaudBox});
    const QStringList log = rig.Log();
    const int ng = int(log.lastIndexOf(kUpdateNg));
    QVERIFY2(ng >= 0, qPrintable(rig.form->MemoText()));
    const QStringList advice{kCheckSetup, kDefaultSpeedAdvice, kPowerCycle, kRestartAgain};
    // mid(ng + 2) runs to the end of the log, so nothing may follow the four advice lines. The
    // default-speed advice appears only in fast mode.
    QCOMPARE(log.mid(ng + 2), advice);
    // The fast speed byte is the last thing sent, with no fall-back after it.
    QVERIFY(rig.SentSinceUpdate().endsWith(QByteArray::fromHex("b4")));
    // Only the sync's speed command follows the mark. There is no boot-loader speed change and no
    // restore.
    QCOMPARE(SpeedCommands(*rig.sim, telnetMark), QStringList{QStringLiteral("bps=15")});
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("speeds.json")))); // the speed was not to be kept
}

// The start-up search with the speeds kept: what it tries, and what is kept after it.
void TestEndToEnd::fastSearch_data()
{
    QTest::addColumn<int>("gatewaySpeed");
    QTest::addColumn<int>("rwSpeed"); // 0: the R/W never answers
    QTest::addColumn<QByteArray>("file"); // %PORT% is the data port; empty: no file
    QTest::addColumn<QStringList>("speeds");
    QTest::addColumn<int>("kept"); // 0: no file afterwards
    // A well-formed opening. Each row appends its gateways object and the closing brace.
    const QByteArray head = R"({"format": "VX5Update speeds", "version": 1, "gateways": )";
    // The commands of a scan that has no kept speed.
    const QStringList scan{QStringLiteral("bps=16"), QStringLiteral("bps=17")};
    QTest::newRow("nothing kept: the default order, and the speed found is kept")
        << 9600 << 38400 << QByteArray() << scan << 38400;
    QTest::newRow("38400 kept: straight there") << 9600 << 38400 << head + R"({"127.0.0.1:%PORT%": 38400}})"
                                                << QStringList{QStringLiteral("bps=17")} << 38400;
    // The kept 9600 is tried first and fails, then the scan goes on without it.
    QTest::newRow("9600 kept, stale: the scan without it")
        << 9600 << 38400 << head + R"({"127.0.0.1:%PORT%": 9600}})"
        << QStringList{QStringLiteral("bps=15"), QStringLiteral("bps=16"), QStringLiteral("bps=17")} << 38400;
    // Found at the current speed: no speed command is sent and no file is written.
    QTest::newRow("found at the current speed: nothing kept") << 38400 << 38400 << QByteArray() << QStringList{} << 0;
    QTest::newRow("another gateway's speed is not used")
        << 9600 << 38400 << head + R"({"127.0.0.2:%PORT%": 38400}})" << scan << 38400;
    // Truncated JSON: its entry is not used, and the speed found afterwards is what Recall reads.
    QTest::newRow("malformed file: ignored, then replaced")
        << 9600 << 38400 << QByteArray(R"({"format": "VX5Update speeds", "127.0.0.1:%PORT%": 38)") << scan << 38400;
    // Without the format marker the file's entry is not used.
    QTest::newRow("foreign file: ignored") << 9600 << 38400 << QByteArray(R"({"gateways": {"127.0.0.1:%PORT%": 38400}})")
                                           << scan << 38400;
    // With a silent R/W the scan tries all three commands and keeps nothing.
    QTest::newRow("not found: nothing written") << 9600 << 0 << QByteArray()
                                                << QStringList{QStringLiteral("bps=16"), QStringLiteral("bps=17"),
                                                               QStringLiteral("bps=15")}
                                                << 0;
}

void TestEndToEnd::fastSearch()
{
    QFETCH(int, gatewaySpeed);
    QFETCH(int, rwSpeed);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, speeds);
    QFETCH(int, kept);
    QTemporaryDir dir;
    // The boot speed of 57600 matters only to an update. This test checks only the start-up
    // search.
    const EngineOptions fast = FastOptions(dir, 57600, true);
    Rig rig(
        [&](vx5sim::Config& c) {
            c.gatewaySpeed = gatewaySpeed;
            // A silent R/W still needs a speed in the configuration, so 38400 is used while
            // rwSilent keeps it from answering.
            c.rwSpeed = rwSpeed > 0 ? rwSpeed : 38400;
            c.faults.rwSilent = rwSpeed == 0;
        },
        fast);
    QVERIFY(rig.started);
    const quint16 port = rig.sim->dataPort();
    if (!file.isEmpty()) {
        QFile f(fast.stateFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The copy is needed because replace changes the array in place. %PORT% becomes the
        // simulator's real data port.
        f.write(QByteArray(file).replace("%PORT%", QByteArray::number(port)));
    }
    rig.form->StartUp();
    QVERIFY(rig.form->windowTitle().endsWith(kFastCaption));
    QCOMPARE(rig.form->engine().State().UpdateEnabled, rwSpeed > 0 ? 1 : 0);
    QCOMPARE(SpeedCommands(*rig.sim), speeds);
    // With nothing kept and no file given, the search must not create one. Otherwise Recall must
    // return the kept speed.
    if (kept == 0 && file.isEmpty())
        QVERIFY(!QFile::exists(fast.stateFile));
    else
        QCOMPARE(SpeedMemory::Recall(fast.stateFile, QStringLiteral("127.0.0.1"), port), kept);
}

// QTEST_MAIN builds a QApplication, since these tests drive real widgets.
QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
