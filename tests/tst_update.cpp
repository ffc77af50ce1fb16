// The update sequence against a scripted gateway and R/W on loopback: the whole
// run, each failing step with its advice and the bytes it leaves on the wire,
// rewrite mode and the missing image.
#include <QtTest>

#include "support/EngineRig.h"

using namespace vx5;
using vx5::test::Bytes;
using vx5::test::EngineRig;
using vx5::test::FakeGateway;

namespace {

const QString kNoImage = QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください。");
const QString kFailed = QStringLiteral("アップデートに失敗しました。");
const QString kDone = QStringLiteral("アップデートが正常に終了しました。");
const QString kCheckConnection = QStringLiteral("R/Wの接続、設定を確認してください。");
const QString kPowerCycle = QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。");
const QString kRetry = QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。");
const QString kRewrite =
    QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。");
const QString kDefaultSpeed = QStringLiteral("通信速度を標準（57600bps）に戻すと書き込めることがあります。");
const QByteArray kModelRequest = QByteArray::fromHex("02004f019303e80d");

// The R/W found at 38400 behind a gateway at 38400, update allowed.
struct UpdateRig : EngineRig {
    explicit UpdateRig(QByteArray image = test::MakeTestImage()) : EngineRig(std::move(image))
    {
        fake.gatewayCode = 2;
        fake.normalCode = 2;
        engine.state.UpdateEnabled = 1;
        MakeTelnet();
        engine.link.OpenSocket();
    }
};

QList<int> allPages()
{
    QList<int> pages;
    for (int p = 0x40; p <= 0xDF; ++p)
        pages << p;
    for (int p = 0x100; p <= 0x23F; ++p)
        pages << p;
    return pages;
}

// Lines of `lines` that `wanted` names, in that order (others may lie between).
bool inOrder(const QStringList& lines, const QStringList& wanted)
{
    int at = 0;
    for (const QString& w : wanted) {
        at = lines.indexOf(w, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wholeUpdateThenASecond()
    {
        const QByteArray image = test::MakeTestImage();
        UpdateRig rig(image);
        rig.engine.Update();

        QCOMPARE(int(rig.engine.update.FailedStage), 0);
        const QStringList& log = rig.op.allLog;
        QVERIFY2(inOrder(log, {QStringLiteral("ID照合     : OK"), QStringLiteral("イレース   : OK"),
                               QStringLiteral("ライト     : OK"), QStringLiteral("ベリファイ : OK")}),
                 qPrintable(log.join(QLatin1Char('|'))));
        const int verifyAt = log.indexOf(QStringLiteral("ベリファイ : OK"));
        QVERIFY(QRegularExpression(QStringLiteral("^実行時間: \\d{2}:\\d{2}:\\d{3}$")).match(log.value(verifyAt + 1)).hasMatch());
        QVERIFY(inOrder(log, {QStringLiteral("Find VX5 R/W "), QStringLiteral("Speed  : 38400"), kDone, QString()}));
        QVERIFY(!log.contains(QStringLiteral("Module : M417     "))); // the model is not logged here
        QCOMPARE(log.last(), QString());

        // Every programmed page once, in order; the kept window never.
        QCOMPARE(rig.fake.pages, allPages());
        QCOMPARE(rig.fake.flash.mid(0x4000, 0xA000), image.mid(0, 0xA000));
        QCOMPARE(rig.fake.flash.mid(0x10000, 0x14000), image.mid(0xC000));
        QCOMPARE(rig.fake.flash.mid(0xE000, 0x2000), QByteArray(0x2000, char(0xFF)));
        // Program mode, then the boot loader at 57600 until the restart, then the scan back.
        QCOMPARE(rig.fake.speedCodes, (QList<int>{0, 3, 1, 2}));
        QVERIFY(rig.fake.frames.contains(kModelRequest));

        // Displays.
        QCOMPARE(rig.op.label1History.first(), QStringLiteral("マイコン書き込み開始..."));
        QVERIFY(inOrder(rig.op.label1History, {QStringLiteral("イレース中..."), QStringLiteral("ライト中..."),
                                               QStringLiteral("ベリファイ中..."), QStringLiteral("OK")}));
        QVERIFY(inOrder(rig.op.titles, {QStringLiteral("イレース"), QStringLiteral("ライト"), QStringLiteral("ベリファイ"), QString()}));
        QCOMPARE(rig.op.resultLabel2, QStringLiteral("アップデートが正常に終了しました"));
        QVERIFY(rig.op.verdictOk);
        QCOMPARE(rig.op.sounds, std::vector<Sound>{Sound::Ring});
        QCOMPARE(rig.op.stepTitle, QString());
        QCOMPARE(rig.op.progress, 0);
        QVERIFY(rig.op.mainEnabled);
        QVERIFY(rig.op.updateCommandEnabled);
        QVERIFY(!rig.op.resultOpen);

        // The gauge: count * 100 / 480 rounded half up, 100 after the last page.
        const std::vector<int>& h = rig.op.progressHistory;
        const auto firstPage = std::find(h.begin(), h.end(), 0) + 1; // after WriteImage's reset
        QVERIFY(h.end() - firstPage >= 480);
        QCOMPARE(firstPage[0], 0);   // 0.21 + 0.5
        QCOMPARE(firstPage[2], 1);   // 0.625 + 0.5
        QCOMPARE(firstPage[239], 50); // 50 + 0.5, truncated
        QCOMPARE(firstPage[477], 100); // 99.58 + 0.5
        QCOMPARE(firstPage[479], 100);

        // An OK verdict leaves the command usable at once.
        rig.fake.pages.clear();
        rig.engine.Update();
        QCOMPARE(rig.op.resultsCreated, 2);
        QCOMPARE(rig.fake.pages.size(), 480);
        QCOMPARE(rig.op.allLog.count(kDone), 2);
    }

    void failStage_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("stepLog");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QStringList>("advice");
        const QByteArray idCommand = Bytes({0x9E, 0xDF, 0xFF, 0x00, 0x07}) + QByteArray("VX5M417");
        const QStringList again{kPowerCycle, kRetry};
        const QStringList connection{kCheckConnection, kPowerCycle, kRetry};
        QTest::newRow("0 wrong baud echo") << 0 << QString() << Bytes({0xB3}) << connection;
        QTest::newRow("1 ID rejected") << 1 << QStringLiteral("ID照合     : NG") << idCommand + Bytes({0x70, 0x75})
                                       << again;
        // The flash is erased: after the power cycle the boot loader waits.
        QTest::newRow("2 erase error") << 2 << QStringLiteral("イレース   : NG") << Bytes({0xA7, 0xD0, 0x70, 0x50})
                                       << QStringList{kPowerCycle, kRewrite};
        QTest::newRow("3 program error") << 3 << QStringLiteral("ライト     : NG") << Bytes({0x70, 0x50})
                                         << QStringList{kPowerCycle, kRewrite};
        // Written but not verified: the flash was erased, the boot loader waits too.
        QTest::newRow("4 CRC wrong") << 4 << QStringLiteral("ベリファイ : NG") << Bytes({0x9F})
                                     << QStringList{kPowerCycle, kRewrite};
        QTest::newRow("5 another model") << 5 << QString() << kModelRequest << connection;
    }
    void failStage()
    {
        QFETCH(int, stage);
        QFETCH(QString, stepLog);
        QFETCH(QByteArray, tail);
        QFETCH(QStringList, advice);
        const int failingPage = 0x123;
        UpdateRig rig;
        switch (stage) {
        case 0: rig.fake.baudEcho = 0xB2; break;
        case 1: rig.fake.idCode = "XXXXXXX"; break;
        case 2: rig.fake.eraseError = true; break;
        case 3: rig.fake.programErrorPage = failingPage; break;
        case 4: rig.fake.crcOverride = rig.engine.image.ImageCrc() ^ 0x0101; break;
        case 5: rig.fake.modelName = "M418     "; break;
        }
        const UpdateResult result = rig.engine.Update();

        QCOMPARE(int(rig.engine.update.FailedStage), stage);
        QCOMPARE(result.verdict, Verdict::Ng);
        QCOMPARE(result.failStage, std::optional<FailStage>(static_cast<FailStage>(stage)));
        QCOMPARE(result.advice, advice);
        // Only a failed model check keeps the R/W in its normal firmware.
        QCOMPARE(rig.engine.update.BootLoaderEntered, stage != 5);
        QCOMPARE(result.inBootLoader, stage != 5);
        QTRY_VERIFY(rig.fake.bridged.endsWith(tail)); // the last byte may still be on its way
        QTest::qWait(20);
        QVERIFY2(rig.fake.bridged.endsWith(tail), "a byte followed the failing step");

        const QStringList& log = rig.op.allLog;
        if (!stepLog.isEmpty())
            QVERIFY(log.contains(stepLog));
        const QStringList expected = QStringList{kFailed, QString()} + advice;
        QCOMPARE(log.mid(log.indexOf(kFailed)), expected);
        QCOMPARE(rig.op.resultLabel1, QStringLiteral("NG"));
        QCOMPARE(rig.op.resultLabel2, QStringLiteral("アップデートに失敗しました"));
        QVERIFY(rig.op.verdictStyled && !rig.op.verdictOk);
        QCOMPARE(rig.op.sounds, std::vector<Sound>{Sound::Alarm});
        QVERIFY(!rig.op.updateCommandEnabled);
        QVERIFY(rig.op.mainEnabled);
        QCOMPARE(rig.op.infos.size(), stage == 0 ? 1 : 0);

        switch (stage) {
        case 1:
            QVERIFY(!rig.fake.bridged.contains(Bytes({0xA7, 0xD0})));
            break;
        case 3:
            QCOMPARE(rig.fake.pages.last(), failingPage); // no page after the failing one
            QCOMPARE(rig.fake.pages.size(), allPages().indexOf(failingPage) + 1);
            break;
        case 5:
            QVERIFY(rig.fake.bootCommands.isEmpty());
            QVERIFY(rig.fake.speedCodes.isEmpty());
            break;
        default:
            break;
        }
        // Outside rewrite mode the gateway stays where the sequence left it.
        if (stage >= 1 && stage <= 4)
            QCOMPARE(rig.fake.speedCodes, (QList<int>{0, 3}));

        // The command stays refused until the program restarts.
        const QByteArray before = rig.fake.bridged;
        const int dialogs = rig.op.resultsCreated;
        rig.engine.Update();
        QCOMPARE(rig.op.resultsCreated, dialogs);
        QTest::qWait(20);
        QCOMPARE(rig.fake.bridged, before);
    }

    void rewriteMode()
    {
        // Blank pages are written like any other.
        QByteArray image = test::MakeTestImage();
        image.replace(0xC000 - 0x4000, 256, QByteArray(256, char(0xFF)));   // page 0xC0
        image.replace(0x23F00 - 0x4000, 254, QByteArray(254, char(0xFF))); // page 0x23F but its last two bytes
        UpdateRig rig(image);
        rig.fake.mode = FakeGateway::Mode::Boot; // powered on again after a failed write
        rig.fake.bootCode = 0;
        rig.engine.state.ReWriteMode = 1;
        rig.engine.Update();
        QCOMPARE(rig.op.resultLabel1, QStringLiteral("OK"));
        // No model check, no program mode: the first bytes are the sync at 9600.
        const QByteArray sync = Bytes({0xB0}) + QByteArray(16, '\0') + Bytes({0xB3});
        QVERIFY(rig.fake.bridged.startsWith(sync));
        QVERIFY(!rig.fake.frames.contains(kModelRequest));
        QCOMPARE(rig.fake.speedCodes.mid(0, 2), (QList<int>{0, 3}));
        QCOMPARE(rig.fake.pages, allPages());
        QCOMPARE(rig.fake.flash.mid(0x4000, 0xA000), image.mid(0, 0xA000));
        QCOMPARE(rig.fake.flash.mid(0x10000, 0x14000), image.mid(0xC000));

        // The R/W now runs its new firmware: the next update is a normal one,
        // with the model check and program mode.
        QCOMPARE(rig.engine.state.ReWriteMode, 0);
        rig.fake.frames.clear();
        rig.fake.pages.clear();
        rig.engine.Update();
        QCOMPARE(rig.op.resultLabel1, QStringLiteral("OK"));
        QCOMPARE(int(rig.engine.update.FailedStage), 0);
        QVERIFY(rig.fake.frames.contains(kModelRequest));
        QCOMPARE(rig.fake.pages, allPages());
    }

    // In rewrite mode the boot loader was waiting before the run and still waits
    // after the power cycle, whatever failed: a normal start would find nothing,
    // so every failure sends the operator back to rewrite mode, a failed faster
    // speed with the advice to go back to the default one.
    void rewriteModeAdvice_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("bootSpeedIndex");
        QTest::addColumn<QStringList>("advice");
        const QStringList rewrite{kPowerCycle, kRewrite};
        const int normal = UpdateState::kDefaultBootSpeedIndex;
        QTest::newRow("0 wrong baud echo") << 0 << normal << rewrite;
        QTest::newRow("0 wrong baud echo at 115200") << 0 << int(UpdateState::kFastBootSpeedIndex)
                                                     << QStringList{kCheckConnection, kDefaultSpeed, kPowerCycle, kRewrite};
        QTest::newRow("1 ID rejected") << 1 << normal << rewrite;
        QTest::newRow("2 erase error") << 2 << normal << rewrite;
        QTest::newRow("3 program error") << 3 << normal << rewrite;
        QTest::newRow("4 CRC wrong") << 4 << normal << rewrite;
    }
    void rewriteModeAdvice()
    {
        QFETCH(int, stage);
        QFETCH(int, bootSpeedIndex);
        QFETCH(QStringList, advice);
        UpdateRig rig;
        rig.fake.mode = FakeGateway::Mode::Boot;
        rig.fake.bootCode = 0;
        rig.engine.state.ReWriteMode = 1;
        rig.engine.state.BootSpeedIndex = bootSpeedIndex;
        switch (stage) {
        case 0: rig.fake.baudEcho = 0xB2; break;
        case 1: rig.fake.idCode = "XXXXXXX"; break;
        case 2: rig.fake.eraseError = true; break;
        case 3: rig.fake.programErrorPage = 0x123; break;
        case 4: rig.fake.crcOverride = rig.engine.image.ImageCrc() ^ 0x0101; break;
        }
        rig.engine.Update();
        QCOMPARE(int(rig.engine.update.FailedStage), stage);
        const QStringList& log = rig.op.allLog;
        const QStringList expected = QStringList{kFailed, QString()} + advice;
        QCOMPARE(log.mid(log.indexOf(kFailed)), expected);
        QCOMPARE(rig.engine.update.Advice, advice);
        QCOMPARE(rig.engine.state.ReWriteMode, 1); // still waiting in its boot loader
    }

    // A failure after the speed change sends the gateway back to a normal speed
    // only in rewrite mode.
    void restoreAfterFailure_data()
    {
        QTest::addColumn<int>("reWriteMode");
        QTest::addColumn<QList<int>>("codes");
        QTest::newRow("rewrite") << 1 << QList<int>{0, 3, 1};
        QTest::newRow("normal") << 0 << QList<int>{0, 3};
    }
    void restoreAfterFailure()
    {
        QFETCH(int, reWriteMode);
        QFETCH(QList<int>, codes);
        UpdateRig rig;
        if (reWriteMode) {
            rig.fake.mode = FakeGateway::Mode::Boot;
            rig.fake.bootCode = 0;
        }
        rig.engine.state.ReWriteMode = reWriteMode;
        rig.fake.eraseError = true;
        rig.engine.Update();
        QCOMPARE(int(rig.engine.update.FailedStage), 2);
        QCOMPARE(rig.fake.speedCodes, codes);
        QCOMPARE(bool(rig.engine.link.IsConnected()), true);
    }

    void noImage()
    {
        UpdateRig rig(QByteArray{});
        rig.op.allLog.clear();
        rig.op.log.clear();
        const QByteArray before = rig.fake.bridged;
        rig.engine.Update();
        QCOMPARE(rig.op.allLog, QStringList{kNoImage});
        QCOMPARE(rig.op.resultsCreated, 0);
        QVERIFY(rig.op.mainEnabled);
        QTest::qWait(20);
        QCOMPARE(rig.fake.bridged, before);
    }

    void updateNotAllowed()
    {
        UpdateRig rig;
        rig.engine.state.UpdateEnabled = 0;
        rig.engine.state.ErrorText = QStringLiteral("R/Wモジュールが見つかりませんでした。");
        rig.engine.Update();
        QCOMPARE(rig.op.errors, QStringList{QStringLiteral("R/Wモジュールが見つかりませんでした。")});
        QCOMPARE(rig.op.resultsCreated, 0);
        QVERIFY(rig.fake.bridged.isEmpty());
    }

    // The verdict waits for "確認"; an update command that reaches the engine
    // meanwhile starts nothing.
    void verdictWaitsForAcknowledgement()
    {
        UpdateRig rig;
        rig.op.autoAcknowledge = false;
        QTimer ack;
        int ticks = 0;
        QByteArray sentBeforeNested;
        QObject::connect(&ack, &QTimer::timeout, [&] {
            if (!rig.op.resultActive)
                return;
            if (++ticks == 1) {
                sentBeforeNested = rig.fake.bridged;
                rig.engine.Update();
            }
            if (ticks == 5)
                rig.op.resultOpen = false;
        });
        ack.start(1);
        rig.engine.Update();
        QCOMPARE(rig.op.resultLabel1, QStringLiteral("OK"));
        QVERIFY(ticks >= 5);
        QCOMPARE(rig.op.resultsCreated, 1);
        QCOMPARE(rig.fake.bridged, sentBeforeNested);
        QCOMPARE(rig.op.stepTitle, QString());
    }
};

QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
