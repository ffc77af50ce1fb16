// The settings of fast mode from the INI file, and the speeds kept between runs
// in the state file.
#include <QTemporaryDir>
#include <QtTest>

#include "engine/Settings.h"
#include "engine/SpeedMemory.h"
#include "engine/Vx5Engine.h"

using namespace vx5;

namespace {

// Truncate replaces whatever the path held; the result is true only when every byte was written,
// so each test can QVERIFY its setup.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// Gives an empty array when the file cannot be opened, so a comparison with the expected bytes
// also fails if the file has gone.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Covers Settings::Load, Settings::KeysCutShort, EngineOptions::FromSettings and SpeedMemory's
// Recall and Remember, each against files in a temporary folder.
class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noFileGivesDefaults();
    void load_data();
    void load();
    void optionsFromSettings();
    void keysCutShort_data();
    void keysCutShort();

    void recall_data();
    void recall();
    void rememberKeepsOtherGateways();
    void rememberRefusesWhatTheFileCannotHold_data();
    void rememberRefusesWhatTheFileCannotHold();
    void rememberReplacesAnUnreadableFile();
};

// Without a file the boot speed stays 57600 and speed memory is off, so fast mode is off.
void TestSettings::noFileGivesDefaults()
{
    const Settings s = Settings::Load(QStringLiteral("/nonexistent/VX5Update.ini"));
    QCOMPARE(s.bootSpeed, 57600);
    QVERIFY(!s.rememberSpeed);
    QVERIFY(!s.FastMode());
}

// In these rows bootSpeed accepts 57600 and 115200 only, and rememberSpeed accepts true and 1;
// each key is read only from its own group, and a value it refuses leaves that key's default.
void TestSettings::load_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("bootSpeed");
    QTest::addColumn<bool>("rememberSpeed");
    QTest::newRow("both on") << QByteArray("[update]\nbootSpeed=115200\n[discovery]\nrememberSpeed=true\n") << 115200 << true;
    QTest::newRow("default speed named") << QByteArray("[update]\nbootSpeed=57600\n") << 57600 << false;
    QTest::newRow("switch as 1") << QByteArray("[discovery]\nrememberSpeed=1\n") << 57600 << true;
    QTest::newRow("switch off") << QByteArray("[discovery]\nrememberSpeed=false\n") << 57600 << false;
    QTest::newRow("beside the keys") << QByteArray("[gateway]\npassword=abc\n[update]\nbootSpeed=115200\n") << 115200 << false;
    // Anything else is ignored like a malformed key: the default stays.
    QTest::newRow("a speed of the gateway, not of the update") << QByteArray("[update]\nbootSpeed=38400\n") << 57600 << false;
    QTest::newRow("speed not a number") << QByteArray("[update]\nbootSpeed=fast\n") << 57600 << false;
    QTest::newRow("speed with a unit") << QByteArray("[update]\nbootSpeed=115200bps\n") << 57600 << false;
    QTest::newRow("switch misspelt") << QByteArray("[discovery]\nrememberSpeed=ture\n") << 57600 << false;
    QTest::newRow("switch empty") << QByteArray("[discovery]\nrememberSpeed=\n") << 57600 << false;
    QTest::newRow("keys in the wrong group") << QByteArray("[discovery]\nbootSpeed=115200\n[update]\nrememberSpeed=true\n")
                                             << 57600 << false;
    QTest::newRow("not a settings file") << QByteArray("\x01\x02garbage=\xff\n") << 57600 << false;
}

// FastMode is expected whenever the speed differs from 57600 or speed memory is on: "switch as 1"
// gives 57600 and true, so fast mode is on.
void TestSettings::load()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, bootSpeed);
    QFETCH(bool, rememberSpeed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("VX5Update.ini"));
    QVERIFY(WriteFile(path, ini));

    const Settings s = Settings::Load(path);
    QCOMPARE(s.bootSpeed, bootSpeed);
    QCOMPARE(s.rememberSpeed, rememberSpeed);
    QCOMPARE(s.FastMode(), bootSpeed != 57600 || rememberSpeed);
    QCOMPARE(ReadFile(path), ini); // only ever read
}

// A ';' outside double quotes ends a value (the rest of the line is a comment to
// the format): the keys it cut are named; quoted, the value is read whole, which
// is the way the README gives. What the keys read is unchanged.
void TestSettings::keysCutShort_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("cut");
    QTest::addColumn<QString>("password"); // as the gateway's password is read
    QTest::newRow("a ';' in a value") << QByteArray("[gateway]\npassword=ab;cd\n") << QStringList{"gateway/password"} << "ab";
    QTest::newRow("quoted: kept whole") << QByteArray("[gateway]\npassword=\"ab;cd\"\n") << QStringList() << "ab;cd";
    QTest::newRow("quoted with a quote in it")
        << QByteArray("[gateway]\npassword=\"a\\\"b;c\"\n") << QStringList() << "a\"b;c";
    // The backslash is dropped from the value, giving abcd, yet the key is still listed as cut.
    QTest::newRow("a backslash does not keep it")
        << QByteArray("[gateway]\npassword=ab\\;cd\n") << QStringList{"gateway/password"} << "abcd";
    // The space before the ';' is not kept, so the password reads abc; the quoted accessCode is
    // not listed, and CR LF line ends change nothing.
    QTest::newRow("a comment after a value, two keys, CR LF")
        << QByteArray("[gateway]\r\npassword=abc ; lab\r\n[device]\r\nidCode=VX5M417;x\r\naccessCode=\"417050815\"\r\n")
        << QStringList{"gateway/password", "device/idCode"} << "abc";
    QTest::newRow("comment lines") << QByteArray("; a note; with two\n# another; one\n[gateway]\npassword=abc\n")
                                   << QStringList() << "abc";
    // A key outside any group is named bare, without a group prefix.
    QTest::newRow("no group") << QByteArray("x=1;2\n[gateway]\npassword=abc\n") << QStringList{"x"} << "abc";
}

// Lists the cut keys as group/name, and reads the same file through Secrets::Load to show that the
// value a key yields matches what the cut left of it.
void TestSettings::keysCutShort()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, cut);
    QFETCH(QString, password);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("VX5Update.ini"));
    QVERIFY(WriteFile(path, ini));
    QCOMPARE(Settings::KeysCutShort(path), cut);
    QCOMPARE(Secrets::Load(path).gatewayPassword, password);
    QCOMPARE(ReadFile(path), ini);
}

// Default settings give an empty state file, so no speeds are stored; speed memory alone sets a
// state file named speeds.json that differs from the INI file's path.
void TestSettings::optionsFromSettings()
{
    EngineOptions plain = EngineOptions::FromSettings(Settings());
    QCOMPARE(plain.bootSpeed, 57600);
    QVERIFY(!plain.rememberSpeed);
    QVERIFY(plain.stateFile.isEmpty()); // nothing is written without the setting
    QVERIFY(!plain.FastMode());

    Settings s;
    s.rememberSpeed = true;
    const EngineOptions fast = EngineOptions::FromSettings(s);
    QVERIFY(fast.FastMode());
    QVERIFY(fast.stateFile.endsWith(QStringLiteral("VX5Update/speeds.json")));
    QVERIFY(fast.stateFile != Secrets::ConfigFilePath());
}

// head supplies the format marker and version 1 that Recall requires. Recall looks up the
// address:port key; a result of 0 means no speed. The rows show 0 for another port, for 115200,
// for a speed written as text, without the marker, for version 2, for cut-short or empty JSON, and
// for a file over 300 KiB even though it holds a matching key.
void TestSettings::recall_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("speed");
    const QByteArray head = R"({"format": "VX5Update speeds", "version": 1, "gateways": )";
    QTest::newRow("this gateway") << head + R"({"192.168.0.1:9004": 38400, "192.168.0.2:9004": 9600}})" << 38400;
    QTest::newRow("another port only") << head + R"({"192.168.0.1:10777": 38400}})" << 0;
    QTest::newRow("not a speed the R/W runs at") << head + R"({"192.168.0.1:9004": 115200}})" << 0;
    QTest::newRow("speed as text") << head + R"({"192.168.0.1:9004": "38400"}})" << 0;
    QTest::newRow("no marker: foreign") << QByteArray(R"({"gateways": {"192.168.0.1:9004": 38400}})") << 0;
    QTest::newRow("a later version") << QByteArray(R"({"format": "VX5Update speeds", "version": 2, "gateways": {"192.168.0.1:9004": 38400}})")
                                     << 0;
    QTest::newRow("cut short") << head + R"({"192.168.0.1:9004": 384)" << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("oversized") << head + R"({"192.168.0.1:9004": 38400, "pad": ")" + QByteArray(300 * 1024, 'x') + "\"}}" << 0;
}

// QTemporaryDir removes the folder and file when the test ends.
void TestSettings::recall()
{
    QFETCH(QByteArray, file);
    QFETCH(int, speed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("speeds.json"));
    QVERIFY(WriteFile(path, file));
    QCOMPARE(SpeedMemory::Recall(path, QStringLiteral("192.168.0.1"), 9004), speed);
    QCOMPARE(ReadFile(path), file); // a recall never writes
}

// Recall before the file exists gives 0; Remember creates the missing folders. Storing a gateway a
// second time replaces its speed, the other gateway keeps its own, and the same address on another
// port counts as a separate key.
void TestSettings::rememberKeepsOtherGateways()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/VX5Update/speeds.json")); // folders made as needed
    QCOMPARE(SpeedMemory::Recall(path, QStringLiteral("10.0.0.170"), 10777), 0);
    QVERIFY(SpeedMemory::Remember(path, QStringLiteral("10.0.0.170"), 10777, 19200));
    QVERIFY(SpeedMemory::Remember(path, QStringLiteral("10.0.0.171"), 10777, 9600));
    QVERIFY(SpeedMemory::Remember(path, QStringLiteral("10.0.0.170"), 10777, 38400));
    QCOMPARE(SpeedMemory::Recall(path, QStringLiteral("10.0.0.170"), 10777), 38400);
    QCOMPARE(SpeedMemory::Recall(path, QStringLiteral("10.0.0.171"), 10777), 9600);
    QCOMPARE(SpeedMemory::Recall(path, QStringLiteral("10.0.0.170"), 9004), 0);
    // Addresses and speeds only.
    const QByteArray text = ReadFile(path);
    QVERIFY(text.contains("10.0.0.170:10777"));
    QVERIFY(!text.contains("gwa"));
    // Remember must leave no lock file behind once it has finished.
    QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
}

// Each row must be refused: the boot loader's 57600, an unknown speed of 0, an address with path
// characters, a host name, and port 0.
void TestSettings::rememberRefusesWhatTheFileCannotHold_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("speed");
    QTest::newRow("the boot loader's speed") << "192.168.0.1" << 9004 << 57600;
    QTest::newRow("speed unknown") << "192.168.0.1" << 9004 << 0;
    QTest::newRow("not an address") << "192.168.0.1/../x" << 9004 << 38400;
    QTest::newRow("host name") << "gateway.local" << 9004 << 38400;
    QTest::newRow("port 0") << "192.168.0.1" << 0 << 38400;
}

void TestSettings::rememberRefusesWhatTheFileCannotHold()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(int, speed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("speeds.json"));
    QVERIFY(!SpeedMemory::Remember(path, address, port, speed));
    // A refusal writes nothing, so the file is never created.
    QVERIFY(!QFile::exists(path));
}

// A file that does not parse is overwritten by Remember instead of blocking it, and the new speed
// can then be recalled.
void TestSettings::rememberReplacesAnUnreadableFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("speeds.json"));
    QVERIFY(WriteFile(path, "{not json"));
    QVERIFY(SpeedMemory::Remember(path, QStringLiteral("192.168.0.1"), 9004, 19200));
    QCOMPARE(SpeedMemory::Recall(path, QStringLiteral("192.168.0.1"), 9004), 19200);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
