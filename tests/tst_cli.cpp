// vx5update-cli as a process against vx5sim as a process, over loopback TCP in
// real time: exit codes, the JSON report, what reached the simulated R/W, and
// that no access key ever shows in what the program writes.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "engine/SpeedMemory.h"
#include "update/Crc16.h"
#include "update/FirmwareImage.h"
#include "support/SimProcess.h"

using namespace vx5;

namespace {

const QString kCli = QStringLiteral(VX5_CLI_PATH);
const QString kSim = QStringLiteral(VX5_SIM_PATH);
const QString kEmbeddedImage = QStringLiteral(":/HEXDATA/HexData1");

// Keys other than the built-in ones: the simulator takes them on its command
// line, the tool from its settings file, so a run that gets through used them.
const QString kPassword = QStringLiteral("Kq7wPz");
const QString kAccessCode = QStringLiteral("682419375");
const QString kIdCode = QStringLiteral("Rt5Yq2X");

constexpr int kStartMs = 5000;
constexpr int kRunMs = 90000; // a whole update takes about 11 s of the engine's fixed pauses

QByteArray embeddedImage()
{
    QFile f(kEmbeddedImage);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One vx5sim process on free loopback ports, instant flash, the test's keys.
class Sim {
public:
    Sim(const QString& dir, const QStringList& faults) : transcript_(dir + QStringLiteral("/transcript.jsonl")), proc_(kSim)
    {
        flash = dir + QStringLiteral("/flash.bin");
        args_ = test::SimProcess::InstantArgs() +
                QStringList{QStringLiteral("--password"), kPassword, QStringLiteral("--access-code"), kAccessCode,
                            QStringLiteral("--id-code"), kIdCode, QStringLiteral("--flash"), flash,
                            QStringLiteral("--transcript"), transcript_};
        args_ << faults;
    }

    bool Start()
    {
        if (!proc_.Start(args_))
            return false;
        dataPort = proc_.DataPort();
        telnetPort = proc_.TelnetPort();
        return true;
    }
    void Stop() { proc_.Stop(); } // SIGTERM: saves the flash file
    // The events of the transcript named ev.
    int Count(const QString& ev) const
    {
        QFile f(transcript_);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        int n = 0;
        const QByteArray key = "\"ev\":\"" + ev.toLatin1() + '"';
        for (const QByteArray& line : f.readAll().split('\n'))
            n += line.contains(key) ? 1 : 0;
        return n;
    }
    // The serial speed of the gateway's last change, 0 when none.
    int LastGatewaySpeed() const
    {
        const QList<QJsonValue> speeds = Values(QStringLiteral("gateway-speed"), QStringLiteral("bps"));
        return speeds.isEmpty() ? 0 : speeds.last().toInt();
    }
    // The field key of every event named ev, in order.
    QList<QJsonValue> Values(const QString& ev, const QString& key) const
    {
        QList<QJsonValue> values;
        QFile f(transcript_);
        if (!f.open(QIODevice::ReadOnly))
            return values;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("ev")).toString() == ev)
                values << o.value(key);
        }
        return values;
    }
    QStringList GatewayArgs() const
    {
        return {QStringLiteral("--gateway"), QStringLiteral("127.0.0.1:%1").arg(dataPort), QStringLiteral("--telnet-port"),
                QString::number(telnetPort)};
    }

    QString flash;
    quint16 dataPort = 0;
    quint16 telnetPort = 0;

private:
    QString transcript_;
    QStringList args_;
    test::SimProcess proc_;
};

struct CliResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json;
};

QString hex4(quint16 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void units_data();
    void units();
    void badArguments_data();
    void badArguments();
    void stopSignal_data();
    void stopSignal();
    void progressLines();
    void help_data();
    void help();

private:
    QProcess* startCli(const QStringList& args);
    CliResult finishCli(QProcess* proc, int ms = kRunMs);
    CliResult runCli(const QStringList& args) { return finishCli(startCli(args)); }
    void expectNoKeys(const QByteArray& text);

    QTemporaryDir config_; // XDG_CONFIG_HOME of the tool: its settings file with the keys
    QString stateHome_;    // XDG_STATE_HOME of the tool: the speeds fast mode keeps
    QByteArray image_;
};

void TestCli::initTestCase()
{
    QVERIFY2(QFile::exists(kCli), qPrintable(kCli));
    QVERIFY2(QFile::exists(kSim), qPrintable(kSim));
    image_ = embeddedImage();
    QCOMPARE(image_.size(), 131072);
    QVERIFY(QDir(config_.path()).mkpath(QStringLiteral("VX5Update")));
    QFile ini(config_.filePath(QStringLiteral("VX5Update/VX5Update.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[gateway]\npassword=%1\n[device]\naccessCode=%2\nidCode=%3\n")
                  .arg(kPassword, kAccessCode, kIdCode)
                  .toLatin1());
}

QProcess* TestCli::startCli(const QStringList& args)
{
    auto* proc = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome_.isEmpty() ? config_.filePath(QStringLiteral("state")) : stateHome_);
    proc->setProcessEnvironment(env);
    proc->start(kCli, args);
    return proc;
}

CliResult TestCli::finishCli(QProcess* proc, int ms)
{
    CliResult r;
    if (!proc->waitForFinished(ms))
        proc->kill();
    proc->waitForFinished(kStartMs);
    r.exitCode = proc->exitStatus() == QProcess::NormalExit ? proc->exitCode() : -1;
    r.out = proc->readAllStandardOutput();
    r.err = proc->readAllStandardError();
    r.json = QJsonDocument::fromJson(r.out).object();
    proc->deleteLater();
    // In the sanitizer build a report would otherwise pass as an exit code 1 (NG).
    if (r.err.contains("Sanitizer") || r.err.contains("runtime error:"))
        r.exitCode = -2;
    return r;
}

void TestCli::expectNoKeys(const QByteArray& text)
{
    for (const QString& key : {kPassword, kAccessCode, kIdCode})
        QVERIFY2(!text.contains(key.toLatin1()), qPrintable(QStringLiteral("an access key shows in: ") + text));
}

// One unit, one row: what the simulated R/W does, the command, and what must come
// of it. Every row also checks the report's form and the absence of the keys.
void TestCli::units_data()
{
    QTest::addColumn<QStringList>("faults");   // vx5sim's
    QTest::addColumn<QStringList>("args");     // after the gateway's
    QTest::addColumn<QByteArray>("flash");     // the R/W's flash at start; empty: the simulator's own
    QTest::addColumn<QByteArray>("imageFile"); // written to image.bin and passed as --image; empty: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict"); // empty: null
    QTest::addColumn<int>("failStage");   // -1: null
    QTest::addColumn<int>("pages");       // pages the simulator programmed
    QTest::addColumn<bool>("connected");  // the simulator saw a connection at all
    QTest::addColumn<QStringList>("advice"); // after NG, the window's lines

    const QStringList update{QStringLiteral("update"), QStringLiteral("--json")};
    const QStringList check{QStringLiteral("check"), QStringLiteral("--json")};
    const QByteArray none;
    const QString checkConnection = QStringLiteral("R/Wの接続、設定を確認してください。");
    const QString powerCycle = QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。");
    const QString retry = QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。");
    const QString defaultSpeed = QStringLiteral("通信速度を標準（57600bps）に戻すと書き込めることがあります。");
    const QString rewrite = QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。");
    QByteArray shortImage(1000, '\xFF');
    QByteArray otherModel = embeddedImage();
    otherModel.replace(0x0A, 9, "M999     ");

    // --skip-current writes all the same: the R/W reports another version than the image's.
    QTest::newRow("update OK") << QStringList()
                               << update + QStringList{QStringLiteral("--skip-current"), QStringLiteral("--log"),
                                                       QStringLiteral("LOG")}
                               << none << none << 0 << "OK" << -1 << 480 << true << QStringList();
    QTest::newRow("update NG at the erase") << QStringList{QStringLiteral("--erase-error")} << update << none << none << 1
                                            << "NG" << 2 << 0 << true << QStringList{powerCycle, rewrite};
    // A failed rewrite sets the gateway back to the speed of the R/W's firmware.
    QTest::newRow("rewrite mode NG at the ID check")
        << QStringList{QStringLiteral("--boot-loader"), QStringLiteral("--id-rejected")}
        << update + QStringList{QStringLiteral("--rewrite"), QStringLiteral("--normal-speed"), QStringLiteral("9600")}
        << none << none << 1 << "NG" << 1 << 0 << true << QStringList{powerCycle, rewrite};
    QTest::newRow("R/W silent: not found") << QStringList{QStringLiteral("--rw-silent")} << update << none << none << 3
                                           << "" << -1 << 0 << true << QStringList();
    // A gateway already at the R/W's speed finds it at once, without the speed scan.
    const QStringList atRwSpeed{QStringLiteral("--gateway-speed"), QStringLiteral("38400")};

    QTest::newRow("skip current") << atRwSpeed << update + QStringList{QStringLiteral("--skip-current")}
                                  << embeddedImage() << none << 0 << "CURRENT" << -1 << 0 << true << QStringList();
    QTest::newRow("image of the wrong size") << QStringList() << update << none << shortImage << 2 << "" << -1 << 0
                                             << false << QStringList();
    QTest::newRow("image for another model") << QStringList() << update << none << otherModel << 2 << "" << -1 << 0
                                             << false << QStringList();
    QTest::newRow("check allowed") << QStringList() << check << none << none << 0 << "" << -1 << 0 << true << QStringList();
    QTest::newRow("check: another model") << atRwSpeed + QStringList{QStringLiteral("--wrong-model")} << check << none << none << 3
                                          << "" << -1 << 0 << true << QStringList();
    // Fast mode: 0xB4 and 115200 for the write, and the speed found kept for the next run.
    QTest::newRow("update --fast") << QStringList() << update + QStringList{QStringLiteral("--fast")} << none << none << 0
                                   << "OK" << -1 << 480 << true << QStringList();
    QTest::newRow("update at 115200: 0xB4 not echoed")
        << QStringList{QStringLiteral("--wrong-baud-echo")}
        << update + QStringList{QStringLiteral("--boot-speed"), QStringLiteral("115200")} << none << none << 1 << "NG" << 0
        << 0 << true << QStringList{checkConnection, defaultSpeed, powerCycle, retry};
    QTest::newRow("check --fast-search") << QStringList() << check + QStringList{QStringLiteral("--fast-search")} << none
                                         << none << 0 << "" << -1 << 0 << true << QStringList();
}

void TestCli::units()
{
    QFETCH(QStringList, faults);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, flash);
    QFETCH(QByteArray, imageFile);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);
    QFETCH(int, failStage);
    QFETCH(int, pages);
    QFETCH(bool, connected);
    QFETCH(QStringList, advice);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!flash.isEmpty()) {
        QFile f(dir.filePath(QStringLiteral("flash.bin")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(flash);
    }
    const QString logFile = dir.filePath(QStringLiteral("run.log"));
    args.replaceInStrings(QRegularExpression(QStringLiteral("^LOG$")), logFile);
    if (!imageFile.isEmpty()) {
        QFile f(dir.filePath(QStringLiteral("image.bin")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(imageFile);
        args << QStringLiteral("--image") << f.fileName();
    }

    Sim sim(dir.path(), faults);
    QVERIFY(sim.Start());
    stateHome_ = dir.filePath(QStringLiteral("state"));
    const CliResult r = runCli(args.mid(0, 1) + sim.GatewayArgs() + args.mid(1));
    stateHome_.clear();
    sim.Stop();
    const bool isUpdate = args.first() == QLatin1String("update");
    const bool at115200 = isUpdate && (args.contains(QStringLiteral("--fast")) || args.contains(QStringLiteral("115200")));
    const bool fastSearch = args.contains(QStringLiteral("--fast")) || args.contains(QStringLiteral("--fast-search"));

    QCOMPARE(r.exitCode, exitCode);
    // --json: one object on one line, nothing else on stdout; people's lines go to
    // stderr, plain (no terminal here): no CR, no escape.
    QCOMPARE(r.out.count('\n'), 1);
    QVERIFY2(!r.json.isEmpty(), r.out.constData());
    QVERIFY(!r.err.contains('\r') && !r.err.contains('\x1b'));
    QCOMPARE(r.json.value(QStringLiteral("exitCode")).toInt(), exitCode);
    QCOMPARE(r.json.value(QStringLiteral("gateway")).toString(), QStringLiteral("127.0.0.1:%1").arg(sim.dataPort));
    QCOMPARE(r.json.value(QStringLiteral("telnetPort")).toInt(), int(sim.telnetPort));
    QCOMPARE(r.json.value(QStringLiteral("verdict")).toString(), verdict);
    QCOMPARE(r.json.value(QStringLiteral("verdict")).isNull(), verdict.isEmpty());
    QCOMPARE(r.json.value(QStringLiteral("failStage")).isNull(), failStage < 0);
    if (failStage >= 0) {
        QCOMPARE(r.json.value(QStringLiteral("failStage")).toInt(), failStage);
        // The window's advice for that stage, line for line.
        QStringList lines;
        for (const QJsonValue& v : r.json.value(QStringLiteral("advice")).toArray())
            lines << v.toString();
        QCOMPARE(lines, advice);
    }
    // Fast mode as asked, and only then: the baud command, the gateway's speeds, the speed kept.
    QCOMPARE(r.json.value(QStringLiteral("bootSpeed")).toInt(), isUpdate ? (at115200 ? 115200 : 57600) : 0);
    QCOMPARE(r.json.value(QStringLiteral("fastSearch")).toBool(), fastSearch);
    const QList<QJsonValue> bauds = sim.Values(QStringLiteral("baud"), QStringLiteral("command"));
    if (!bauds.isEmpty())
        QCOMPARE(bauds.last().toString(), at115200 ? QStringLiteral("0xB4") : QStringLiteral("0xB3"));
    QCOMPARE(sim.Values(QStringLiteral("gateway-speed"), QStringLiteral("bps")).contains(QJsonValue(115200)),
             at115200 && verdict == QLatin1String("OK"));
    const QString stateFile = dir.filePath(QStringLiteral("state/VX5Update/speeds.json"));
    if (fastSearch)
        QCOMPARE(SpeedMemory::Recall(stateFile, QStringLiteral("127.0.0.1"), sim.dataPort), 38400);
    else
        QVERIFY(!QFile::exists(stateFile));
    if (args.contains(QStringLiteral("--rewrite"))) {
        QVERIFY(r.json.value(QStringLiteral("found")).isNull()); // no search in rewrite mode
        QCOMPARE(sim.Count(QStringLiteral("program-mode")), 0);
        const int normal = args.value(args.indexOf(QStringLiteral("--normal-speed")) + 1).toInt();
        QCOMPARE(sim.LastGatewaySpeed(), normal);
    }
    QCOMPARE(sim.Count(QStringLiteral("page")), pages);
    QCOMPARE(r.json.value(QStringLiteral("pagesWritten")).toInt(), pages);
    QCOMPARE(sim.Count(QStringLiteral("bridge-open")) + sim.Count(QStringLiteral("telnet-open")) > 0, connected);
    if (!connected) // refused before anything was sent: the reason is given
        QVERIFY(r.err.contains("image"));

    const FirmwareImage embedded(image_);
    const QString imageCrc = hex4(embedded.ImageCrc());
    if (connected) {
        QCOMPARE(r.json.value(QStringLiteral("imageCrc")).toString(), imageCrc);
        QCOMPARE(r.json.value(QStringLiteral("imageVersion")).toString(), embedded.VersionText());
    }

    if (verdict == QLatin1String("OK")) {
        QFile f(sim.flash);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        QCOMPARE(written.size(), 131072);
        QCOMPARE(ProgrammedRangesCrc(reinterpret_cast<const std::uint8_t*>(written.constData())), embedded.ImageCrc());
        QCOMPARE(r.json.value(QStringLiteral("romVersionBefore")).toString(), QStringLiteral("1040*****"));
        QCOMPARE(r.json.value(QStringLiteral("romVersionAfter")).toString(), embedded.VersionText());
    }
    if (verdict == QLatin1String("CURRENT")) {
        QCOMPARE(sim.Count(QStringLiteral("program-mode")), 0);
        QCOMPARE(sim.Count(QStringLiteral("erase")), 0);
    }
    if (args.first() == QLatin1String("check")) {
        const bool allowed = exitCode == 0;
        QCOMPARE(r.json.value(QStringLiteral("allowed")).toBool(), allowed);
        QCOMPARE(r.json.value(QStringLiteral("romVersionBefore")).toString(), QStringLiteral("1040*****"));
        QCOMPARE(r.json.value(QStringLiteral("model")).toString(), allowed ? QStringLiteral("M417") : QStringLiteral("M999"));
        // vx5sim's R/W runs at 38400; its gateway starts at 9600 unless told otherwise,
        // and a R/W found at the gateway's current speed has no known speed.
        if (faults.contains(QStringLiteral("--gateway-speed")))
            QVERIFY(r.json.value(QStringLiteral("speedFound")).isNull());
        else
            QCOMPARE(r.json.value(QStringLiteral("speedFound")).toInt(), 38400);
        QCOMPARE(sim.Count(QStringLiteral("program-mode")), 0);
    }
    if (exitCode == 3 && args.first() == QLatin1String("update")) {
        QCOMPARE(r.json.value(QStringLiteral("found")).toBool(true), false);
        QVERIFY(!r.json.value(QStringLiteral("error")).toString().isEmpty());
        QCOMPARE(sim.Count(QStringLiteral("program-mode")), 0);
    }

    QByteArray log;
    if (QFile::exists(logFile)) {
        QFile f(logFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        log = f.readAll();
        // The whole record: the command, the image, the engine's log, the result.
        QVERIFY(log.contains("update --gateway 127.0.0.1:"));
        QVERIFY(log.contains(imageCrc.toLatin1()));
        QVERIFY(log.contains(QStringLiteral("ライト     : OK").toUtf8()));
        QVERIFY(log.contains("OK: 127.0.0.1:"));
    }
    expectNoKeys(r.out + r.err + log);
}

void TestCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    const auto a = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    QTest::newRow("no gateway") << a("update --json");
    QTest::newRow("host name") << a("update --gateway localhost");
    QTest::newRow("short IPv4 form") << a("check --gateway 127.1");
    QTest::newRow("octet out of range") << a("update --gateway 10.0.0.256");
    QTest::newRow("leading zero") << a("update --gateway 10.0.0.010");
    QTest::newRow("IPv6") << a("update --gateway [::1]:9004");
    QTest::newRow("port 0") << a("update --gateway 10.0.0.1:0");
    QTest::newRow("port too big") << a("update --gateway 10.0.0.1:65536");
    QTest::newRow("telnet port not a number") << a("check --gateway 10.0.0.1 --telnet-port x");
    QTest::newRow("value missing") << a("update --gateway");
    QTest::newRow("unknown option") << a("update --gateway 10.0.0.1 --fastest");
    QTest::newRow("update's option to check") << a("check --gateway 10.0.0.1 --rewrite");
    QTest::newRow("normal speed without rewrite") << a("update --gateway 10.0.0.1 --normal-speed 9600");
    QTest::newRow("normal speed not offered") << a("update --gateway 10.0.0.1 --rewrite --normal-speed 57600");
    QTest::newRow("skip current in rewrite mode") << a("update --gateway 10.0.0.1 --rewrite --skip-current");
    QTest::newRow("given twice") << a("update --gateway 10.0.0.1 --gateway 10.0.0.2");
    QTest::newRow("switch with a value") << a("update --gateway 10.0.0.1 --quiet=yes");
    QTest::newRow("image missing") << a("update --gateway 10.0.0.1 --image /nonexistent/image.bin --json");
    QTest::newRow("boot speed of the R/W's firmware") << a("update --gateway 10.0.0.1 --boot-speed 38400");
    QTest::newRow("boot speed with a unit") << a("update --gateway 10.0.0.1 --boot-speed 115200bps --json");
    QTest::newRow("boot speed to check") << a("check --gateway 10.0.0.1 --boot-speed 115200");
    QTest::newRow("fast with a value") << a("update --gateway 10.0.0.1 --fast=yes");
    QTest::newRow("single-dash word") << a("update -gateway 10.0.0.1");
    QTest::newRow("switch given twice") << a("check --gateway 10.0.0.1 --json --json");
    QTest::newRow("progress without json") << a("check --gateway 10.0.0.1 --progress");
    QTest::newRow("unknown command") << a("upgrade --gateway 10.0.0.1");
    QTest::newRow("no command") << QStringList();
}

void TestCli::badArguments()
{
    QFETCH(QStringList, args);
    const CliResult r = runCli(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!r.err.isEmpty());
    if (args.contains(QStringLiteral("--json"))) {
        QCOMPARE(r.json.value(QStringLiteral("exitCode")).toInt(), 2);
        QVERIFY(!r.json.value(QStringLiteral("error")).toString().isEmpty());
        QVERIFY(r.json.value(QStringLiteral("seconds")).isDouble());
        QCOMPARE(r.json.size(), 25); // the whole record, as after a run
    } else {
        QVERIFY(r.out.isEmpty());
    }
}

// Ctrl+C: before the program-mode command the run stops at once; after it the
// R/W runs its boot loader and the run goes on, until a second signal.
void TestCli::stopSignal_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("waitFor"); // transcript event before the first signal
    QTest::addColumn<int>("first");       // the first signal
    QTest::addColumn<bool>("needsRewrite");
    const QStringList slowPages{QStringLiteral("--program-ms"), QStringLiteral("40")};
    QTest::newRow("during the search") << QStringList{QStringLiteral("--rw-silent")} << "bridge-open" << SIGINT << false;
    QTest::newRow("during the write, twice") << slowPages << "page" << SIGINT << true;
    // A dropped SSH session: as SIGTERM, the write goes on to its verdict.
    QTest::newRow("during the write, SIGHUP first") << slowPages << "page" << SIGHUP << true;
}

void TestCli::stopSignal()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, waitFor);
    QFETCH(int, first);
    QFETCH(bool, needsRewrite);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Sim sim(dir.path(), faults);
    QVERIFY(sim.Start());
    QProcess* proc = startCli(QStringList{QStringLiteral("update")} + sim.GatewayArgs() + QStringList{QStringLiteral("--json")});
    QVERIFY(proc->waitForStarted(kStartMs));
    QTRY_VERIFY_WITH_TIMEOUT(sim.Count(waitFor) > 0, 30000);
    ::kill(static_cast<pid_t>(proc->processId()), first);

    if (needsRewrite) {
        // The first signal is noted, and the pages keep coming.
        const int pagesAtSignal = sim.Count(QStringLiteral("page"));
        QTRY_VERIFY_WITH_TIMEOUT(sim.Count(QStringLiteral("page")) > pagesAtSignal + 10, 10000);
        QCOMPARE(proc->state(), QProcess::Running);
        ::kill(static_cast<pid_t>(proc->processId()), SIGTERM);
    }
    const CliResult r = finishCli(proc, 10000);
    sim.Stop();

    QCOMPARE(r.exitCode, 4);
    QVERIFY(r.json.value(QStringLiteral("verdict")).isNull());
    QCOMPARE(r.json.value(QStringLiteral("interrupted")).toBool(), true);
    QCOMPARE(r.json.value(QStringLiteral("needsRewrite")).toBool(), needsRewrite);
    QCOMPARE(sim.Count(QStringLiteral("program-mode")) > 0, needsRewrite);
    const int pages = sim.Count(QStringLiteral("page"));
    QVERIFY(pages < 480);
    QCOMPARE(r.json.value(QStringLiteral("pagesWritten")).toInt() <= pages, true);
    expectNoKeys(r.out + r.err);
}

// --progress: one line per step on stdout before the object, in the order of
// the run, the pages counted up, the boot loader flagged from program mode on.
void TestCli::progressLines()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Sim sim(dir.path(), {QStringLiteral("--gateway-speed"), QStringLiteral("38400")});
    QVERIFY(sim.Start());
    const CliResult r = runCli(QStringList{QStringLiteral("update")} + sim.GatewayArgs() +
                               QStringList{QStringLiteral("--json"), QStringLiteral("--progress")});
    sim.Stop();
    QCOMPARE(r.exitCode, 0);
    QList<QByteArray> lines = r.out.split('\n');
    QVERIFY(lines.takeLast().isEmpty());
    const QJsonObject result = QJsonDocument::fromJson(lines.takeLast()).object();
    QCOMPARE(result.value(QStringLiteral("verdict")).toString(), QStringLiteral("OK"));
    QStringList phases;
    int pages = 0;
    for (const QByteArray& line : lines) {
        const QJsonObject p = QJsonDocument::fromJson(line).object().value(QStringLiteral("progress")).toObject();
        const QString phase = p.value(QStringLiteral("phase")).toString();
        QVERIFY2(!phase.isEmpty(), line.constData());
        if (phases.isEmpty() || phases.last() != phase)
            phases << phase;
        QCOMPARE(p.value(QStringLiteral("pagesTotal")).toInt(), 480);
        // Counted up by the write, and only there.
        if (phase == QLatin1String("write")) {
            QVERIFY2(p.value(QStringLiteral("pagesDone")).toInt() >= pages, line.constData());
            pages = p.value(QStringLiteral("pagesDone")).toInt();
        } else {
            QCOMPARE(p.value(QStringLiteral("pagesDone")).toInt(), 0);
        }
        // Nothing changed on the R/W before program mode; from the boot loader's speed to the verify it waits there.
        if (phase == QLatin1String("search"))
            QVERIFY(!p.value(QStringLiteral("inBootLoader")).toBool());
        if (QStringList{"boot-speed", "id-check", "erase", "write", "verify"}.contains(phase))
            QVERIFY2(p.value(QStringLiteral("inBootLoader")).toBool(), line.constData());
    }
    QCOMPARE(phases, (QStringList{"search", "program-mode", "boot-speed", "id-check", "erase", "write", "verify", "restart",
                                  "search-after-restart"}));
    QCOMPARE(pages, 480);
}

// --help is asked for, not bad usage: 0, the text on stdout, nothing on stderr.
void TestCli::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text");
    QTest::newRow("program") << QStringList{QStringLiteral("--help")} << "Usage:";
    QTest::newRow("update") << QStringList{QStringLiteral("update"), QStringLiteral("--help")} << "Options of update:";
    QTest::newRow("check -h") << QStringList{QStringLiteral("check"), QStringLiteral("-h")} << "Options of update and check:";
    QTest::newRow("fleet") << QStringList{QStringLiteral("fleet"), QStringLiteral("--help")} << "Options of fleet:";
}

void TestCli::help()
{
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    const CliResult r = runCli(args);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(text.toUtf8()), r.out.constData());
    QVERIFY(r.err.isEmpty());
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
