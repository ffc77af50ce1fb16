// What Start() and Update() return and what the progress observer sees, against
// the simulated gateway and R/W on loopback (in process, on the test clock):
// every outcome of the start-up, OK, NG at each stage with its advice and where
// the R/W waits, CURRENT, the refusals, rewrite mode; and for every NG, that the
// advice followed after a power cycle ends OK.
#include <QtTest>
#include <functional>
#include <memory>

#include "engine/Vx5Engine.h"
#include "sim/Simulator.h"
#include "support/ManualClock.h"
#include "support/RecordingOperator.h"
#include "support/TestImage.h"
#include "tst_sim_support.h"

using namespace vx5;
using vx5::test::ManualClock;
using vx5::test::RecordingOperator;
using vx5sim::Simulator;

namespace {

const QString kBadAddress = QStringLiteral("IPアドレス値が間違っています。");
const QString kUnsupported = QStringLiteral("対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。");
const QString kNoImage = QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください。");
const QString kCheckConnection = QStringLiteral("R/Wの接続、設定を確認してください。");
const QString kPowerCycle = QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。");
const QString kRetry = QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。");
const QString kDefaultSpeed = QStringLiteral("通信速度を標準（57600bps）に戻すと書き込めることがあります。");
const QString kRewrite =
    QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。");

const QString kImageVersion = QStringLiteral("1050*****");
const QString kInstalledVersion = QStringLiteral("1040*****"); // Simulator::defaultFlash()

// The test image with the texts the R/W reports from its flash.
QByteArray Image()
{
    QByteArray image = test::MakeTestImage();
    image.replace(0x00, 10, QByteArray("1050*****\0", 10));
    image.replace(0x0A, 10, QByteArray("M417     \0", 10));
    return image;
}

using Fault = std::function<void(vx5sim::Config&)>;
} // namespace

Q_DECLARE_METATYPE(vx5::Verdict)
Q_DECLARE_METATYPE(Fault)

namespace {

class Recorder : public ProgressObserver {
public:
    void OnProgress(const Progress& p) override { seen.push_back(p); }
    std::vector<Progress> seen;
};

// One program run: a fresh engine and operator, as after starting the tool,
// against a simulator that outlives it (the R/W keeps its flash and state).
struct Run {
    Run(Simulator& sim, bool rewrite, QByteArray image = Image(), EngineOptions options = {})
    {
        options.telnetPort = sim.telnetPort();
        const quint16 port = sim.dataPort();
        op.onSettings = [port, rewrite](tagTCPIPPara& p, int& reWriteMode) {
            p.IPAddress = QStringLiteral("127.0.0.1");
            p.ClientPort = port;
            reWriteMode = rewrite ? 1 : 0;
            return true;
        };
        engine = std::make_unique<Vx5Engine>(clock, op, std::move(image), Secrets(), options);
    }
    ~Run() { engine->DropTelnet(); }

    ManualClock clock{0, 1};
    RecordingOperator op;
    std::unique_ptr<Vx5Engine> engine;
};

struct Sim {
    explicit Sim(const Fault& tune = {})
    {
        vx5sim::Config c = simtest::testConfig();
        if (tune)
            tune(c);
        sim = std::make_unique<Simulator>(c);
        started = sim->start();
    }
    std::unique_ptr<Simulator> sim;
    bool started = false;
};

// Consecutive repeats folded: the phases in the order they came.
QList<Phase> Phases(const std::vector<Progress>& seen)
{
    QList<Phase> phases;
    for (const Progress& p : seen) {
        if (phases.isEmpty() || phases.last() != p.phase)
            phases << p.phase;
    }
    return phases;
}

} // namespace

class TestEngineResults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void start_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("speedFound");
        QTest::addColumn<QString>("romVersion");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("whyNotAllowed"); // empty: allowed
        QTest::newRow("found, gateway moved to 38400")
            << Fault{} << false << true << 38400 << kInstalledVersion << "M417" << QString();
        QTest::newRow("found at the gateway's speed")
            << Fault([](vx5sim::Config& c) { c.gatewaySpeed = 38400; }) << false << true << 0 << kInstalledVersion
            << "M417" << QString();
        QTest::newRow("another model")
            << Fault([](vx5sim::Config& c) { c.faults.modelName = QStringLiteral("M999"); }) << false << true << 38400
            << kInstalledVersion << "M999" << kUnsupported;
        QTest::newRow("R/W silent") << Fault([](vx5sim::Config& c) { c.faults.rwSilent = true; }) << false << false << 0
                                    << QString() << QString() << kBadAddress;
        QTest::newRow("rewrite mode: no search")
            << Fault([](vx5sim::Config& c) { c.startInBootLoader = true; }) << true << false << 0 << QString()
            << QString() << QString();
    }
    void start()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, rewrite);
        QFETCH(bool, found);
        QFETCH(int, speedFound);
        QFETCH(QString, romVersion);
        QFETCH(QString, model);
        QFETCH(QString, whyNotAllowed);
        Sim s(fault);
        QVERIFY(s.started);
        Run run(*s.sim, rewrite);
        Recorder progress;
        run.engine->SetProgressObserver(&progress);

        const StartupResult r = run.engine->Start();
        QVERIFY(!r.settingsCancelled);
        QCOMPARE(r.rewriteMode, rewrite);
        QCOMPARE(r.found, found);
        QCOMPARE(r.speedFound, speedFound);
        QCOMPARE(r.romVersion, romVersion);
        QCOMPARE(r.model, model);
        QCOMPARE(r.allowed, whyNotAllowed.isEmpty());
        QCOMPARE(r.whyNotAllowed, whyNotAllowed);
        // The text is the one the operator was shown, where a box was shown.
        if (run.op.errors.size())
            QCOMPARE(run.op.errors, QStringList{whyNotAllowed});
        // The search is the one phase of the start-up, and rewrite mode has none.
        QCOMPARE(Phases(progress.seen), rewrite ? QList<Phase>{} : QList<Phase>{Phase::Search});
    }

    void startCancelled()
    {
        Sim s;
        QVERIFY(s.started);
        Run run(*s.sim, false);
        run.op.onSettings = [](tagTCPIPPara&, int&) { return false; };
        const StartupResult r = run.engine->Start();
        QVERIFY(r.settingsCancelled);
        QVERIFY(!r.allowed && !r.found);
        QVERIFY(run.op.mainClosed);
        QVERIFY(run.op.allLog.isEmpty());
        QVERIFY(s.sim->bridgeReceived().isEmpty());
    }

    // The verdict and what it leaves behind for each outcome of a run; then the
    // fault goes, the R/W is power-cycled and the tool started again as the
    // advice says (rewrite mode when it names it): that run ends OK.
    void update_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<int>("bootSpeed");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<int>("failStage"); // -1: none
        QTest::addColumn<QStringList>("advice");
        QTest::addColumn<bool>("inBootLoader");
        QTest::addColumn<int>("pages");

        const QStringList connection{kCheckConnection, kPowerCycle, kRetry};
        const QStringList again{kPowerCycle, kRetry};
        const QStringList rewrite{kPowerCycle, kRewrite};
        const auto f = [](auto set) { return Fault(set); };
        QTest::newRow("OK") << Fault{} << false << 57600 << Verdict::Ok << -1 << QStringList{} << false << 480;
        QTest::newRow("OK at 115200") << Fault{} << false << 115200 << Verdict::Ok << -1 << QStringList{} << false
                                      << 480;
        QTest::newRow("0 program mode refused")
            << f([](vx5sim::Config& c) { c.faults.accessRejected = true; }) << false << 57600 << Verdict::Ng << 0
            << connection << true << 0;
        QTest::newRow("0 wrong baud echo")
            << f([](vx5sim::Config& c) { c.faults.wrongBaudEcho = true; }) << false << 57600 << Verdict::Ng << 0
            << connection << true << 0;
        QTest::newRow("0 wrong baud echo at 115200")
            << f([](vx5sim::Config& c) { c.faults.wrongBaudEcho = true; }) << false << 115200 << Verdict::Ng << 0
            << QStringList{kCheckConnection, kDefaultSpeed, kPowerCycle, kRetry} << true << 0;
        QTest::newRow("1 ID rejected") << f([](vx5sim::Config& c) { c.faults.idRejected = true; }) << false << 57600
                                       << Verdict::Ng << 1 << again << true << 0;
        QTest::newRow("2 erase error") << f([](vx5sim::Config& c) { c.faults.eraseError = true; }) << false << 57600
                                       << Verdict::Ng << 2 << rewrite << true << 0;
        // 0x40..0xDF and 0x100..0x14F: 240 pages before the failing one.
        QTest::newRow("3 program error") << f([](vx5sim::Config& c) { c.faults.programErrorPage = 0x150; }) << false
                                         << 57600 << Verdict::Ng << 3 << rewrite << true << 240;
        // The flash was erased and written: the boot loader waits after the power cycle.
        QTest::newRow("4 CRC wrong") << f([](vx5sim::Config& c) { c.faults.crcWrong = true; }) << false << 57600
                                     << Verdict::Ng << 4 << rewrite << true << 480;
        QTest::newRow("rewrite: OK") << Fault{} << true << 57600 << Verdict::Ok << -1 << QStringList{} << false << 480;
        // The boot loader waited before the run and still does.
        QTest::newRow("rewrite: 0 wrong baud echo")
            << f([](vx5sim::Config& c) { c.faults.wrongBaudEcho = true; }) << true << 57600 << Verdict::Ng << 0
            << rewrite << true << 0;
        QTest::newRow("rewrite: 0 wrong baud echo at 115200")
            << f([](vx5sim::Config& c) { c.faults.wrongBaudEcho = true; }) << true << 115200 << Verdict::Ng << 0
            << QStringList{kCheckConnection, kDefaultSpeed, kPowerCycle, kRewrite} << true << 0;
        QTest::newRow("rewrite: 1 ID rejected") << f([](vx5sim::Config& c) { c.faults.idRejected = true; }) << true
                                                << 57600 << Verdict::Ng << 1 << rewrite << true << 0;
        QTest::newRow("rewrite: 4 CRC wrong") << f([](vx5sim::Config& c) { c.faults.crcWrong = true; }) << true
                                              << 57600 << Verdict::Ng << 4 << rewrite << true << 480;
    }
    void update()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, rewrite);
        QFETCH(int, bootSpeed);
        QFETCH(Verdict, verdict);
        QFETCH(int, failStage);
        QFETCH(QStringList, advice);
        QFETCH(bool, inBootLoader);
        QFETCH(int, pages);
        Sim s([&](vx5sim::Config& c) {
            c.startInBootLoader = rewrite;
            if (fault)
                fault(c);
        });
        QVERIFY(s.started);
        EngineOptions options;
        options.bootSpeed = bootSpeed;
        {
            Run run(*s.sim, rewrite, Image(), options);
            const StartupResult start = run.engine->Start();
            QVERIFY(start.allowed);
            const UpdateResult r = run.engine->Update();

            QCOMPARE(r.verdict, verdict);
            QCOMPARE(r.failStage.has_value(), failStage >= 0);
            if (r.failStage)
                QCOMPARE(static_cast<int>(*r.failStage), failStage);
            QCOMPARE(r.advice, advice);
            QCOMPARE(r.inBootLoader, inBootLoader);
            QCOMPARE(r.pagesWritten, pages);
            QCOMPARE(r.pagesTotal, 480);
            QVERIFY(r.whyRefused.isEmpty());
            QCOMPARE(r.romVersionBefore, rewrite ? QString() : kInstalledVersion);
            // Read again only from the new firmware after its restart.
            QCOMPARE(r.romVersionAfter, verdict == Verdict::Ok ? kImageVersion : QString());
            QVERIFY(r.durationMs > 0);
            // The advice is what the log shows after the verdict.
            if (!advice.isEmpty())
                QCOMPARE(run.op.allLog.mid(run.op.allLog.size() - advice.size()), advice);
        }
        if (verdict == Verdict::Ok)
            return;

        // The way back that the advice names.
        s.sim->config().faults = vx5sim::Config::Faults{};
        s.sim->powerCycle();
        Run again(*s.sim, advice.contains(kRewrite));
        QVERIFY(again.engine->Start().allowed);
        const UpdateResult r = again.engine->Update();
        QCOMPARE(r.verdict, Verdict::Ok);
        QCOMPARE(r.romVersionAfter, kImageVersion);
        QVERIFY(!r.inBootLoader);
    }

    // A model check that fails at the update (the R/W was swapped after the
    // start-up): nothing beyond the model request goes out and the R/W stays in
    // its normal firmware.
    void modelCheckAtUpdate()
    {
        Sim s;
        QVERIFY(s.started);
        Run run(*s.sim, false);
        QVERIFY(run.engine->Start().allowed);
        s.sim->config().faults.modelName = QStringLiteral("M999");
        const UpdateResult r = run.engine->Update();
        QCOMPARE(r.verdict, Verdict::Ng);
        QCOMPARE(r.failStage, std::optional<FailStage>(FailStage::ModelCheck));
        QCOMPARE(r.advice, (QStringList{kCheckConnection, kPowerCycle, kRetry}));
        QVERIFY(!r.inBootLoader);
        QCOMPARE(s.sim->rwState(), Simulator::RwState::Normal);
        QCOMPARE(s.sim->counters().programModeEntries, 0);
        // Locked after NG: the next command returns no verdict and sends nothing.
        const QByteArray sent = s.sim->bridgeReceived();
        const UpdateResult next = run.engine->Update();
        QCOMPARE(next.verdict, Verdict::None);
        QVERIFY(next.whyRefused.isEmpty());
        QVERIFY(!next.inBootLoader);
        QTest::qWait(simtest::kQuietMs);
        QCOMPARE(s.sim->bridgeReceived(), sent);
    }

    void current_data()
    {
        QTest::addColumn<bool>("skipCurrent");
        QTest::newRow("skipped") << true;
        QTest::newRow("written all the same") << false;
    }
    void current()
    {
        QFETCH(bool, skipCurrent);
        Sim s;
        QVERIFY(s.started);
        QVERIFY(s.sim->setFlash(Image()));
        Run run(*s.sim, false);
        const StartupResult start = run.engine->Start();
        QCOMPARE(start.romVersion, kImageVersion);
        const QByteArray sent = s.sim->bridgeReceived();
        UpdateRequest request;
        request.skipCurrent = skipCurrent;
        const UpdateResult r = run.engine->Update(request);
        if (skipCurrent) {
            QCOMPARE(r.verdict, Verdict::Current);
            QCOMPARE(r.romVersionBefore, kImageVersion);
            QCOMPARE(r.pagesWritten, 0);
            QCOMPARE(run.op.resultsCreated, 0);
            QTest::qWait(simtest::kQuietMs);
            QCOMPARE(s.sim->bridgeReceived(), sent);
        } else {
            QCOMPARE(r.verdict, Verdict::Ok);
            QCOMPARE(r.pagesWritten, 480);
        }
    }

    // Refused: no verdict, the text the operator was shown, nothing sent.
    void refused_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("why");
        QTest::newRow("no image") << Fault{} << QByteArray() << kNoImage;
        QTest::newRow("another model")
            << Fault([](vx5sim::Config& c) { c.faults.modelName = QStringLiteral("M999"); }) << Image() << kUnsupported;
    }
    void refused()
    {
        QFETCH(Fault, fault);
        QFETCH(QByteArray, image);
        QFETCH(QString, why);
        Sim s(fault);
        QVERIFY(s.started);
        Run run(*s.sim, false, image);
        run.engine->Start();
        const QByteArray sent = s.sim->bridgeReceived();
        UpdateRequest request;
        request.skipCurrent = true;
        const UpdateResult r = run.engine->Update(request);
        QCOMPARE(r.verdict, Verdict::None);
        QCOMPARE(r.whyRefused, why);
        QVERIFY(!r.failStage);
        QCOMPARE(r.romVersionBefore, kInstalledVersion);
        QCOMPARE(run.engine->RomVersionText(), kInstalledVersion); // still as read
        QCOMPARE(run.op.resultsCreated, 0);
        QTest::qWait(simtest::kQuietMs);
        QCOMPARE(s.sim->bridgeReceived(), sent);
    }

    void progress_data()
    {
        QTest::addColumn<bool>("rewrite");
        QTest::newRow("normal") << false;
        QTest::newRow("rewrite mode") << true;
    }
    void progress()
    {
        QFETCH(bool, rewrite);
        Sim s([&](vx5sim::Config& c) { c.startInBootLoader = rewrite; });
        QVERIFY(s.started);
        Run run(*s.sim, rewrite);
        Recorder recorder;
        run.engine->SetProgressObserver(&recorder);
        QVERIFY(run.engine->Start().allowed);
        const std::size_t startUp = recorder.seen.size();
        QCOMPARE(run.engine->Update().verdict, Verdict::Ok);

        const std::vector<Progress> seen(recorder.seen.begin() + static_cast<std::ptrdiff_t>(startUp),
                                         recorder.seen.end());
        QList<Phase> expected{Phase::ProgramMode, Phase::BootSpeed, Phase::IdCheck, Phase::Erase,
                              Phase::Write, Phase::Verify, Phase::Restart, Phase::SearchAfterRestart};
        if (rewrite)
            expected.removeFirst();
        QCOMPARE(Phases(seen), expected);

        // The pages count up one by one to the total, only in the write.
        int pages = 0;
        for (const Progress& p : seen) {
            QCOMPARE(p.pagesTotal, 480);
            if (p.phase == Phase::Write) {
                QVERIFY(p.pagesDone == pages || p.pagesDone == pages + 1);
                pages = p.pagesDone;
            } else {
                QCOMPARE(p.pagesDone, 0);
            }
        }
        QCOMPARE(pages, 480);

        // The boot loader: from the program-mode command on (from the start in
        // rewrite mode), and never again before it.
        const auto entered = std::find_if(seen.begin(), seen.end(), [](const Progress& p) { return p.inBootLoader; });
        QVERIFY(entered != seen.end());
        if (rewrite) {
            QVERIFY(entered == seen.begin());
        } else {
            QCOMPARE(entered->phase, Phase::ProgramMode);
            QVERIFY(!seen.front().inBootLoader);
        }
        QVERIFY(std::all_of(entered, seen.end(), [](const Progress& p) { return p.inBootLoader; }));
    }

    // The observer is pure data: the same run with and without it sends the same
    // bytes and tells the operator the same lines.
    void observerChangesNothing()
    {
        QByteArray bytes[2];
        QStringList logs[2];
        for (int watched = 0; watched < 2; ++watched) {
            Sim s;
            QVERIFY(s.started);
            Run run(*s.sim, false);
            Recorder recorder;
            if (watched)
                run.engine->SetProgressObserver(&recorder);
            run.engine->Start();
            QCOMPARE(run.engine->Update().verdict, Verdict::Ok);
            bytes[watched] = s.sim->bridgeReceived();
            logs[watched] = run.op.allLog;
            for (QString& line : logs[watched]) {
                if (line.startsWith(QStringLiteral("実行時間: ")))
                    line = QStringLiteral("実行時間: (elapsed)");
            }
        }
        QCOMPARE(bytes[1], bytes[0]);
        QCOMPARE(logs[1], logs[0]);
    }

    void names()
    {
        QCOMPARE(Vx5Engine::SupportedModel(), QStringLiteral("M417"));
        QVERIFY(Vx5Engine::IsSupportedModel(QStringLiteral("M417     ")));
        QVERIFY(Vx5Engine::IsSupportedModel(QStringLiteral("M417")));
        QVERIFY(!Vx5Engine::IsSupportedModel(QStringLiteral("M4170")));
        QVERIFY(!Vx5Engine::IsSupportedModel(QStringLiteral(" M417")));
        QVERIFY(!Vx5Engine::IsSupportedModel(QString()));
        // The numbers and names the summary and the JSON have always used.
        const QStringList stages{"speed change", "ID check", "erase", "write", "verify", "model check"};
        for (int i = 0; i < stages.size(); ++i)
            QCOMPARE(StageName(static_cast<FailStage>(i)), stages[i]);
    }
};

QTEST_GUILESS_MAIN(TestEngineResults)
#include "tst_engine_results.moc"
