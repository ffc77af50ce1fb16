// vx5update-cli as a process against vx5sim as a process, over loopback TCP in
// real time: exit codes, the JSON report, what reached the simulated R/W, and
// that no access key ever shows in what the program writes.
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "engine/SpeedMemory.h"
#include "update/Crc16.h"
#include "update/FirmwareImage.h"
#include "support/HostileFiles.h"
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

// The lock of the simulator's gateway (PORT its data port) in a test's state folder.
const QString kLock = QStringLiteral("state/VX5Update/gateway-127.0.0.1-PORT.lock");
constexpr int kRunMs = 90000; // a whole update takes about 11 s of the engine's fixed pauses

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    void hostileFiles_data();
    void hostileFiles();
    void historyOfUnits();
    void secondRunRefused();
    void fleetKilled();
    void settingsValueCutShort();

private:
    QProcess* startCli(const QStringList& args);
    CliResult finishCli(QProcess* proc, int ms = kRunMs);
    CliResult runCli(const QStringList& args) { return finishCli(startCli(args)); }
    void expectNoKeys(const QByteArray& text);

    QTemporaryDir config_; // XDG_CONFIG_HOME of the tool: its settings file with the keys
    QString configHome_;   // XDG_CONFIG_HOME of a test with its own settings file, when set
    QString stateHome_;    // XDG_STATE_HOME of the tool: the speeds fast mode keeps, the gateways' locks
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
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome_.isEmpty() ? config_.path() : configHome_);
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
    // Whatever was typed, it is echoed shortened.
    const QString big(100 * 1024, QLatin1Char('x'));
    QTest::newRow("100 KB unknown option") << a("update --gateway 10.0.0.1") + QStringList{QStringLiteral("--") + big};
    QTest::newRow("100 KB gateway, --json") << QStringList{QStringLiteral("check"), QStringLiteral("--gateway"), big,
                                                           QStringLiteral("--json")};
    QTest::newRow("100 KB stray argument") << a("update --gateway 10.0.0.1") + QStringList{big};
    QTest::newRow("100 KB command") << QStringList{big};
    QTest::newRow("fleet: 100 KB targets file name") << a("fleet --check --targets") + QStringList{big};
    QTest::newRow("history: 100 KB date") << a("history --since") + QStringList{big};
}

void TestCli::badArguments()
{
    QFETCH(QStringList, args);
    const CliResult r = runCli(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!r.err.isEmpty());
    QVERIFY2(r.err.size() < 1024, r.err.left(2048).constData());
    if (std::any_of(args.cbegin(), args.cend(), [](const QString& arg) { return arg.size() > 1000; }))
        QVERIFY2(r.err.contains(" characters)"), r.err.constData());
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
    // The files it names are the ones this run reads and keeps, wherever the
    // system puts them, not a Linux home folder on every system.
    if (args.first() != QLatin1String("fleet")) {
        const QString settings = QDir::toNativeSeparators(config_.filePath(QStringLiteral("VX5Update/VX5Update.ini")));
        const QString speeds = QDir::toNativeSeparators(config_.filePath(QStringLiteral("state/VX5Update/speeds.json")));
        QVERIFY2(r.out.contains(settings.toUtf8()) && r.out.contains(speeds.toUtf8()), r.out.constData());
    }
}

// Every update and check appends its record to the history, naming the program
// that ran it and its log; `history` prints them back, filtered; no key anywhere.
void TestCli::historyOfUnits()
{
    QTemporaryDir dir;
    stateHome_ = dir.filePath(QStringLiteral("state"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("ok"))) && QDir().mkpath(dir.filePath(QStringLiteral("ng"))));
    Sim ok(dir.filePath(QStringLiteral("ok")), {});
    Sim ng(dir.filePath(QStringLiteral("ng")), {QStringLiteral("--erase-error")});
    QVERIFY(ok.Start() && ng.Start());

    QCOMPARE(runCli(QStringList{QStringLiteral("update")} + ok.GatewayArgs()).exitCode, 0);
    const QString checkLog = dir.filePath(QStringLiteral("check.log"));
    QCOMPARE(runCli(QStringList{QStringLiteral("check")} + ok.GatewayArgs() +
                    QStringList{QStringLiteral("--record-as"), QStringLiteral("batch"), QStringLiteral("--log"), checkLog})
                 .exitCode,
             0);
    QCOMPARE(runCli(QStringList{QStringLiteral("update")} + ng.GatewayArgs()).exitCode, 1);
    // Bad usage is no run: no record.
    QCOMPARE(runCli({QStringLiteral("update"), QStringLiteral("--gateway"), QStringLiteral("127.0.0.1:0")}).exitCode, 2);
    QCOMPARE(runCli({QStringLiteral("check"), QStringLiteral("--gateway"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--record-as"), QStringLiteral("window")})
                 .exitCode,
             2);

    const CliResult all = runCli({QStringLiteral("history"), QStringLiteral("--json")});
    QCOMPARE(all.exitCode, 0);
    QList<QJsonObject> records;
    for (const QByteArray& line : all.out.split('\n')) {
        if (!line.isEmpty())
            records << QJsonDocument::fromJson(line).object();
    }
    QCOMPARE(records.size(), 3);
    // Newest first.
    QCOMPARE(records[0].value(QStringLiteral("verdict")).toString(), QStringLiteral("NG"));
    QCOMPARE(records[0].value(QStringLiteral("failStage")).toInt(), 2);
    QCOMPARE(records[0].value(QStringLiteral("program")).toString(), QStringLiteral("cli"));
    QCOMPARE(records[1].value(QStringLiteral("verdict")).toString(), QStringLiteral("ALLOWED"));
    QCOMPARE(records[1].value(QStringLiteral("command")).toString(), QStringLiteral("check"));
    QCOMPARE(records[1].value(QStringLiteral("program")).toString(), QStringLiteral("batch"));
    QCOMPARE(records[1].value(QStringLiteral("log")).toString(), QFileInfo(checkLog).absoluteFilePath());
    QCOMPARE(records[2].value(QStringLiteral("verdict")).toString(), QStringLiteral("OK"));
    QCOMPARE(records[2].value(QStringLiteral("romVersionBefore")).toString(), QStringLiteral("1040*****"));
    QCOMPARE(records[2].value(QStringLiteral("romVersionAfter")).toString(), QStringLiteral("1050*****"));
    QCOMPARE(records[2].value(QStringLiteral("gateway")).toString(), QStringLiteral("127.0.0.1:%1").arg(ok.dataPort));
    for (const QJsonObject& r : records) {
        const QString log = r.value(QStringLiteral("log")).toString();
        QVERIFY2(readFile(log).contains("127.0.0.1"), qPrintable(log));
    }

    const CliResult byGateway = runCli({QStringLiteral("history"), QStringLiteral("--gateway"),
                                        QStringLiteral("127.0.0.1:%1").arg(ng.dataPort), QStringLiteral("--csv")});
    QCOMPARE(byGateway.exitCode, 0);
    QCOMPARE(byGateway.out.count('\n'), 2); // the header and the NG unit
    QVERIFY(byGateway.out.startsWith("time,program,command,gateway,verdict,failStage,"));
    const CliResult later = runCli({QStringLiteral("history"), QStringLiteral("--since"),
                                    QDate::currentDate().addDays(1).toString(Qt::ISODate)});
    QCOMPARE(later.exitCode, 0);
    QVERIFY2(later.out.startsWith("0 records"), later.out.constData());
    QCOMPARE(runCli({QStringLiteral("history"), QStringLiteral("--since"), QStringLiteral("yesterday")}).exitCode, 2);

    QDirIterator files(stateHome_, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        expectNoKeys(readFile(files.next()));
    expectNoKeys(readFile(checkLog));
    stateHome_.clear();
}

QTEST_GUILESS_MAIN(TestCli)
// Hostile files the operator's arguments may name: devices, FIFOs, endless
// streams, hard links, a peer's control characters. Each row shows the safe
// outcome, whether anything was sent, and that nothing named was replaced.
// Fixtures, in a temporary folder (never a real system file):
//   targets:NAME  the simulator's gateway as a targets file   image:NAME  the embedded image
//   other:NAME    an image for another model                  file:NAME   a few bytes
//   fifo:NAME     a FIFO nobody writes or reads                chr:NAME:MAJ:MIN  a device node (root)
//   feed:NAME     a FIFO a writer fills with the targets once  endless:NAME  a FIFO fed without end
//   hard:NAME:OF  a hard link of OF (PORT in NAME: the simulator's data port)
//   shared:NAME   a world-writable sticky folder, as /tmp      secret:NAME  a file only root may read
//   link:NAME:TO  a symlink to TO                              planted:NAME:TO  one of another user (root)
//   stale:NAME    a lock file left by a process that has died
// The tool's state folder, with the gateways' locks, is DIR/state (LOCK below).
// In args, DIR is the folder and GW the update's gateway arguments; in kept,
// NAME:link says it is still a symlink, NAME:gone that nothing is left there.
void TestCli::hostileFiles_data()
{
    QTest::addColumn<QStringList>("faults");   // vx5sim's
    QTest::addColumn<QStringList>("fixtures");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");          // in stderr; empty: anything
    QTest::addColumn<bool>("connected");       // anything reached the simulator
    QTest::addColumn<QStringList>("kept");     // NAME:fifo, NAME:chr or NAME:same (its bytes as made)
    QTest::addColumn<QStringList>("json");     // key=text of the record's value

    const QStringList none;
    auto a = [](const char* text) { return QString::fromLatin1(text).replace(QStringLiteral("LOCK"), kLock).split(QLatin1Char(' ')); };
    // Defect: a wrong image started every unit; now it is refused once, before any.
    QTest::newRow("fleet: image for another model")
        << none << a("targets:t other:o.bin") << a("fleet --targets DIR/t --image DIR/o.bin") << 2
        << "not the supported model" << false << a("o.bin:same") << none;
    // The targets file's limit holds for whatever it is; a pipe within it works.
    QTest::newRow("fleet: endless FIFO as targets")
        << none << a("endless:t") << a("fleet --check --targets DIR/t") << 2 << "is larger than 1048576 bytes" << false
        << a("t:fifo") << none;
    QTest::newRow("root: fleet: zero device as targets")
        << none << a("chr:t:1:5") << a("fleet --check --targets DIR/t") << 2 << "is larger than 1048576 bytes" << false
        << a("t:chr") << none;
    QTest::newRow("fleet: targets from a pipe") << none << a("feed:t") << a("fleet --check --targets DIR/t") << 0
                                                << "" << true << none << none;
    // A report named by a device or a FIFO is a stream, never replaced by a file.
    QTest::newRow("root: fleet: report to a null device")
        << none << a("targets:t chr:n:1:3") << a("fleet --check --targets DIR/t --report DIR/n") << 0 << "" << true
        << a("n:chr") << none;
    QTest::newRow("fleet: report to a FIFO nobody reads")
        << none << a("targets:t fifo:r") << a("fleet --check --targets DIR/t --report DIR/r") << 4
        << "cannot write" << true << a("r:fifo") << none;
    // An image must be a file; a log that would block the run is refused at once.
    QTest::newRow("update: image is a FIFO") << none << a("fifo:f") << a("update GW --image DIR/f --json") << 2
                                             << "it is a FIFO" << false << a("f:fifo") << none;
    QTest::newRow("update: log to a FIFO nobody reads")
        << none << a("fifo:l") << a("update GW --log DIR/l") << 2 << "cannot write the log file" << false << a("l:fifo")
        << none;
    // No output may be an input or another output, by identity.
    QTest::newRow("fleet: report's CSV is the targets file")
        << none << a("targets:units.csv") << a("fleet --check --targets DIR/units.csv --report DIR/units.json") << 2
        << "the report's CSV and --targets name the same file" << false << a("units.csv:same") << none;
    QTest::newRow("update: log is a hard link of the image")
        << none << a("image:img.bin hard:h.bin:img.bin") << a("update GW --image DIR/img.bin --log DIR/h.bin") << 2
        << "--log and --image name the same file" << false << a("img.bin:same h.bin:same") << none;
    QTest::newRow("fleet: unit log is a hard link of the image")
        << none << a("targets:t image:img.bin hard:127.0.0.1_PORT.log:img.bin")
        << a("fleet --targets DIR/t --image DIR/img.bin --log-dir DIR") << 2 << "and --image name the same file" << false
        << a("img.bin:same") << none;
    // A log that cannot be written is told at once and stops nothing.
    QTest::newRow("root: update: log to a full device")
        << none << a("chr:full:1:7") << a("update GW --log DIR/full --json") << 0 << "the log is incomplete" << true
        << a("full:chr") << a("verdict=OK logIncomplete=true pagesWritten=480");
    // A peer's control characters are shown escaped; the JSON keeps them exact.
    const QString hostile = QStringLiteral("\x1b]0;P\x07\x1b[J"); // nine characters, as the R/W sends
    QTest::newRow("check: model with control characters")
        << QStringList{QStringLiteral("--model"), hostile} << none << a("check GW") << 3 << "" << true << none << none;
    QTest::newRow("check --json: model kept exact")
        << QStringList{QStringLiteral("--model"), hostile} << none << a("check GW --json") << 3 << "" << true << none
        << QStringList{QStringLiteral("model=") + hostile};
    // Another user's link in a shared sticky folder is refused, as the kernel
    // refuses to follow it; the root-only file it points at stays as it was.
    QTest::newRow("root: fleet: report through another user's link in a shared sticky folder")
        << none << a("targets:t secret:secret shared:tmp planted:tmp/r.json:secret")
        << a("fleet --check --targets DIR/t --report DIR/tmp/r.json") << 4
        << "it is a symbolic link of another user in the shared folder" << true << a("secret:same tmp/r.json:link")
        << none;
    // The gateway's lock: anything but the lock file this program makes is
    // refused at once, waits for nothing and leads nowhere; nothing is sent.
    QTest::newRow("update: a FIFO at the gateway's lock")
        << none << a("fifo:LOCK") << a("update GW --json") << 4 << "(it is a FIFO); remove it" << false << a("LOCK:fifo")
        << a("exitCode=4");
    QTest::newRow("check: a FIFO where a stale lock's removal is locked")
        << none << a("stale:LOCK fifo:LOCK.rmlock") << a("check GW") << 4 << QString(kLock + QStringLiteral(".rmlock is no lock file of this program")) << false
        << a("LOCK.rmlock:fifo LOCK:same") << none;
    QTest::newRow("check: a link at the gateway's lock")
        << none << a("file:elsewhere link:LOCK:elsewhere") << a("check GW") << 4 << "(it is a symbolic link)" << false
        << a("elsewhere:same LOCK:link") << none;
    // A lock left by a run that died is taken over, and let go at the end.
    QTest::newRow("check: a dead run's lock is taken over")
        << none << a("stale:LOCK") << a("check GW --json") << 0 << "" << true << a("LOCK:gone") << a("allowed=true");
}

void TestCli::hostileFiles()
{
    QFETCH(QStringList, faults);
    QFETCH(QStringList, fixtures);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(bool, connected);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, json);
    if (QString::fromLatin1(QTest::currentDataTag()).startsWith(QStringLiteral("root: ")) && ::geteuid() != 0)
        QSKIP("makes device nodes or acts as another user: needs root (CI runs as root)");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    stateHome_ = dir.filePath(QStringLiteral("state"));
    const auto keepState = qScopeGuard([this] { stateHome_.clear(); });
    Sim sim(dir.path(), faults);
    QVERIFY(sim.Start());
    const auto withPort = [&](QString text) { return text.replace(QStringLiteral("PORT"), QString::number(sim.dataPort)); };
    const QByteArray targetsText = QStringLiteral("127.0.0.1:%1 %2\n").arg(sim.dataPort).arg(sim.telnetPort).toLatin1();
    QByteArray otherModel = image_;
    otherModel.replace(otherModel.indexOf("M417"), 4, "M999");
    QHash<QString, QByteArray> made; // NAME: its bytes as made
    std::vector<std::unique_ptr<QProcess>> writers;
    auto path = [&](const QString& name) { return dir.filePath(name); };
    auto writeBytes = [&](const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        made.insert(name, bytes);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    auto startWriter = [&](const QString& name, const QString& script) {
        QVERIFY(::mkfifo(QFile::encodeName(path(name)).constData(), 0600) == 0);
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), path(name),
                                                          QString::fromLatin1(targetsText)});
        QVERIFY(writers.back()->waitForStarted(kStartMs));
    };
    for (const QString& fixture : fixtures) {
        const QStringList f = withPort(fixture).split(QLatin1Char(':'));
        const QString& kind = f.at(0);
        QVERIFY(QDir().mkpath(QFileInfo(path(f.at(1))).absolutePath()));
        if (kind == QLatin1String("targets"))
            QVERIFY(writeBytes(f.at(1), targetsText));
        else if (kind == QLatin1String("image"))
            QVERIFY(writeBytes(f.at(1), image_));
        else if (kind == QLatin1String("other"))
            QVERIFY(writeBytes(f.at(1), otherModel));
        else if (kind == QLatin1String("file"))
            QVERIFY(writeBytes(f.at(1), "old\n"));
        else if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(path(f.at(1))).constData(), 0600) == 0);
        else if (kind == QLatin1String("chr"))
            QVERIFY(::mknod(QFile::encodeName(path(f.at(1))).constData(), S_IFCHR | 0666,
                            makedev(f.at(2).toUInt(), f.at(3).toUInt())) == 0);
        else if (kind == QLatin1String("feed"))
            startWriter(f.at(1), QStringLiteral("printf %s \"$2\" > \"$1\""));
        else if (kind == QLatin1String("endless"))
            startWriter(f.at(1), QStringLiteral("yes 127.0.0.1 > \"$1\" 2>/dev/null"));
        else if (kind == QLatin1String("hard")) {
            QVERIFY(::link(QFile::encodeName(path(f.at(2))).constData(), QFile::encodeName(path(f.at(1))).constData()) == 0);
            made.insert(f.at(1), made.value(f.at(2)));
        } else if (kind == QLatin1String("shared"))
            QVERIFY(test::MakeSharedFolder(path(f.at(1))));
        else if (kind == QLatin1String("secret"))
            QVERIFY(writeBytes(f.at(1), "root only\n") && QFile::setPermissions(path(f.at(1)), QFile::ReadOwner | QFile::WriteOwner));
        else if (kind == QLatin1String("link"))
            QVERIFY(test::PlantLink(path(f.at(2)), path(f.at(1))));
        else if (kind == QLatin1String("planted"))
            QVERIFY(test::PlantLink(path(f.at(2)), path(f.at(1)), test::kOtherUid));
        else if (kind == QLatin1String("stale")) {
            // As a killed run leaves it: the process it names is gone.
            QProcess gone;
            gone.start(QStringLiteral("/bin/true"), QStringList());
            QVERIFY(gone.waitForStarted(kStartMs));
            const qint64 pid = gone.processId();
            QVERIFY(gone.waitForFinished(kStartMs));
            QVERIFY(writeBytes(f.at(1), QByteArray::number(pid) + "\nvx5update-cli\n" + QSysInfo::machineHostName().toUtf8() + '\n'));
        } else
            QFAIL(qPrintable(fixture));
    }
    QStringList cliArgs;
    for (const QString& arg : args) {
        if (arg == QLatin1String("GW"))
            cliArgs << sim.GatewayArgs();
        else
            cliArgs << QString(arg).replace(QStringLiteral("DIR"), dir.path());
    }
    // What sends nothing must not wait for anything either.
    const CliResult r = finishCli(startCli(cliArgs), connected ? kRunMs : 20000);
    for (const auto& writer : writers) {
        writer->kill();
        writer->waitForFinished(kStartMs);
    }
    QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(QString::fromUtf8(r.err))));
    if (!err.isEmpty())
        QVERIFY2(r.err.contains(withPort(err).toUtf8()), r.err.constData());
    QCOMPARE(sim.Count(QStringLiteral("bridge-open")) + sim.Count(QStringLiteral("telnet-open")) > 0, connected);
    for (const QString& k : kept) {
        const QString name = withPort(k.section(QLatin1Char(':'), 0, 0));
        const QString what = k.section(QLatin1Char(':'), 1);
        struct stat st {};
        const bool there = ::lstat(QFile::encodeName(path(name)).constData(), &st) == 0;
        if (what == QLatin1String("gone")) {
            QVERIFY2(!there, qPrintable(name + QStringLiteral(" is still there")));
            continue;
        }
        QVERIFY2(there, qPrintable(name));
        if (what == QLatin1String("link"))
            QVERIFY2(S_ISLNK(st.st_mode), qPrintable(name));
        else if (what == QLatin1String("fifo"))
            QVERIFY2(S_ISFIFO(st.st_mode), qPrintable(name));
        else if (what == QLatin1String("chr"))
            QVERIFY2(S_ISCHR(st.st_mode), qPrintable(name));
        else {
            QFile f(path(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll() == made.value(name), qPrintable(name + QStringLiteral(" was replaced")));
        }
    }
    // Nothing a peer or an argument sent reaches the terminal raw.
    for (const QByteArray& text : {r.err, json.isEmpty() ? r.out : QByteArray()}) {
        QVERIFY2(!text.contains('\x1b') && !text.contains('\x07'), text.constData());
    }
    const QByteArray shown = r.out + r.err;
    if (faults.contains(QStringLiteral("--model")) && json.isEmpty())
        QVERIFY2(shown.contains("\\x1b"), shown.constData());
    for (const QString& kv : json) {
        const QString key = kv.section(QLatin1Char('='), 0, 0);
        const QJsonValue value = r.json.value(key);
        const QString text = value.isBool() ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                            : value.isDouble() ? QString::number(value.toInt()) : value.toString();
        QVERIFY2(text == kv.section(QLatin1Char('='), 1), qPrintable(key + QStringLiteral(" is ") + text));
    }
}

// One PC runs one update of a gateway at a time: a second run against the
// gateway a first one is writing to is refused at once (exit 5), sends nothing
// and leaves the first one's log alone; the first ends as it would have, and
// lets the gateway go.
void TestCli::secondRunRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Sim sim(dir.path(), {QStringLiteral("--program-ms"), QStringLiteral("30")});
    QVERIFY(sim.Start());
    const QString log = dir.filePath(QStringLiteral("first.log"));
    QProcess* first = startCli(QStringList{QStringLiteral("update")} + sim.GatewayArgs() +
                               QStringList{QStringLiteral("--json"), QStringLiteral("--log"), log});
    QVERIFY(first->waitForStarted(kStartMs));
    QTRY_VERIFY_WITH_TIMEOUT(sim.Count(QStringLiteral("page")) > 0, 30000);
    const int connections = sim.Count(QStringLiteral("bridge-open")) + sim.Count(QStringLiteral("telnet-open"));
    const QByteArray busy = QStringLiteral("is busy: another run (process %1)").arg(first->processId()).toUtf8();

    for (const QStringList& extra : {QStringList{QStringLiteral("--json"), QStringLiteral("--log"), log}, QStringList()}) {
        const QString command = extra.isEmpty() ? QStringLiteral("check") : QStringLiteral("update");
        const CliResult r = finishCli(startCli(QStringList{command} + sim.GatewayArgs() + extra), 20000);
        QCOMPARE(r.exitCode, 5);
        QVERIFY2(r.err.contains(busy), r.err.constData());
        if (!extra.isEmpty()) {
            QCOMPARE(r.json.value(QStringLiteral("exitCode")).toInt(), 5);
            QVERIFY(r.json.value(QStringLiteral("verdict")).isNull());
            QVERIFY(r.json.value(QStringLiteral("error")).toString().contains(QString::fromUtf8(busy)));
        }
    }
    QVERIFY2(sim.Count(QStringLiteral("page")) < 480, "the first run was no longer writing: nothing was shown");
    QCOMPARE(sim.Count(QStringLiteral("bridge-open")) + sim.Count(QStringLiteral("telnet-open")), connections);
    QVERIFY(readFile(log).contains("vx5update-cli ")); // its command line, first: the log was not emptied

    const CliResult done = finishCli(first);
    QCOMPARE(done.exitCode, 0);
    QCOMPARE(done.json.value(QStringLiteral("verdict")).toString(), QStringLiteral("OK"));
    QVERIFY(readFile(log).contains("exit code 0; result "));
    QCOMPARE(runCli(QStringList{QStringLiteral("check")} + sim.GatewayArgs()).exitCode, 0);
}

// The fleet killed mid-run (SIGKILL: nothing of it can react): each of its
// units goes on as after a first Ctrl+C. The one writing, past the program-mode
// command, runs on to its verdict and keeps it in its log; the one still
// searching stops at once, having sent nothing that changes its R/W. Both let
// their gateways go.
void TestCli::fleetKilled()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    stateHome_ = dir.filePath(QStringLiteral("state"));
    const auto keepState = qScopeGuard([this] { stateHome_.clear(); });
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a"))) && QDir().mkpath(dir.filePath(QStringLiteral("b"))));
    Sim writing(dir.filePath(QStringLiteral("a")), {QStringLiteral("--program-ms"), QStringLiteral("20")});
    Sim searching(dir.filePath(QStringLiteral("b")), {QStringLiteral("--rw-silent")});
    QVERIFY(writing.Start() && searching.Start());
    const QString targets = dir.filePath(QStringLiteral("targets.txt"));
    QFile t(targets);
    QVERIFY(t.open(QIODevice::WriteOnly));
    for (const Sim* sim : {&writing, &searching})
        t.write(QStringLiteral("127.0.0.1:%1 %2\n").arg(sim->dataPort).arg(sim->telnetPort).toLatin1());
    t.close();
    const QString logs = dir.filePath(QStringLiteral("logs"));
    const auto logOf = [&](const Sim& sim) { return QDir(logs).filePath(QStringLiteral("127.0.0.1_%1.log").arg(sim.dataPort)); };

    QProcess* fleet = startCli({QStringLiteral("fleet"), QStringLiteral("--targets"), targets, QStringLiteral("--log-dir"), logs});
    QVERIFY(fleet->waitForStarted(kStartMs));
    QTRY_VERIFY_WITH_TIMEOUT(writing.Count(QStringLiteral("page")) > 10 && searching.Count(QStringLiteral("bridge-open")) > 0,
                             30000);
    ::kill(static_cast<pid_t>(fleet->processId()), SIGKILL);
    QCOMPARE(finishCli(fleet, 10000).exitCode, -1);

    const auto resultIn = [](const QByteArray& log) {
        const qsizetype at = log.indexOf("exit code ");
        const qsizetype json = log.indexOf("; result ", at);
        return at < 0 || json < 0 ? QJsonObject() : QJsonDocument::fromJson(log.mid(json + 9).split('\n').first()).object();
    };
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logOf(searching)).contains("exit code 4; result "), 10000);
    const QJsonObject stopped = resultIn(readFile(logOf(searching)));
    QCOMPARE(stopped.value(QStringLiteral("error")).toString(),
             QStringLiteral("stopped as its fleet ended before anything was written"));
    QCOMPARE(stopped.value(QStringLiteral("interrupted")).toBool(), true);
    QCOMPARE(stopped.value(QStringLiteral("needsRewrite")).toBool(), false);
    QCOMPARE(searching.Count(QStringLiteral("program-mode")), 0);

    QTRY_VERIFY_WITH_TIMEOUT(readFile(logOf(writing)).contains("exit code 0; result "), 60000);
    const QByteArray writingLog = readFile(logOf(writing));
    QVERIFY(writingLog.contains("The fleet that started this run has ended; the R/W is in its boot loader"));
    const QJsonObject finished = resultIn(writingLog);
    QCOMPARE(finished.value(QStringLiteral("verdict")).toString(), QStringLiteral("OK"));
    QCOMPARE(finished.value(QStringLiteral("pagesWritten")).toInt(), 480);
    QCOMPARE(finished.value(QStringLiteral("interrupted")).toBool(), true);
    QCOMPARE(finished.value(QStringLiteral("needsRewrite")).toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(stateHome_ + QStringLiteral("/VX5Update"))
                                 .entryList({QStringLiteral("gateway-*.lock")}, QDir::Files | QDir::System)
                                 .isEmpty(),
                             10000);
}

// A settings value that a ';' cuts short is warned of once per run, by its key,
// never by its value; the run goes on with what the format reads (here the
// simulator's password), and a quoted value is whole and not warned of.
void TestCli::settingsValueCutShort()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    configHome_ = dir.filePath(QStringLiteral("config"));
    const auto keepConfig = qScopeGuard([this] { configHome_.clear(); });
    QVERIFY(QDir().mkpath(configHome_ + QStringLiteral("/VX5Update")));
    QFile ini(configHome_ + QStringLiteral("/VX5Update/VX5Update.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[gateway]\npassword=%1;Qm3Vn8\n[device]\naccessCode=%2\nidCode=\"%3\"\n")
                  .arg(kPassword, kAccessCode, kIdCode)
                  .toLatin1());
    ini.close();
    Sim sim(dir.path(), {QStringLiteral("--gateway-speed"), QStringLiteral("38400")});
    QVERIFY(sim.Start());
    const QString targets = dir.filePath(QStringLiteral("targets.txt"));
    QFile t(targets);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write(QStringLiteral("127.0.0.1:%1 %2\n").arg(sim.dataPort).arg(sim.telnetPort).toLatin1());
    t.close();

    const QByteArray warning = "the value of gateway/password stops at a ';' outside double quotes";
    const CliResult check = runCli(QStringList{QStringLiteral("check")} + sim.GatewayArgs());
    const CliResult fleet = runCli({QStringLiteral("fleet"), QStringLiteral("--check"), QStringLiteral("--targets"), targets});
    for (const CliResult* r : {&check, &fleet}) {
        QCOMPARE(r->exitCode, 0);
        QCOMPARE(r->err.count(warning), 1);
        QVERIFY2(r->err.contains("password=\"...\""), r->err.constData());
        QVERIFY(!r->err.contains("idCode"));
        QVERIFY(!r->out.contains("Qm3Vn8") && !r->err.contains("Qm3Vn8"));
        expectNoKeys(r->out + r->err);
    }
}

#include "tst_cli.moc"
