// The history of runs: records in and out, filters, a torn last line, appenders
// at once, the cap on logs, CSV, and the settings that govern it.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <vector>

#include "engine/Settings.h"
#include "history/History.h"
#include "history/HistoryRecord.h"
#include "history/RunLog.h"

using namespace vx5;

namespace {

// Parses ISO 8601 text; a trailing Z makes the time UTC, and text Qt cannot parse gives an invalid
// QDateTime, which the foreign-line test relies on from the other side.
QDateTime At(const QString& iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

// Fixes the fields the tests do not vary (command, both versions, CRC text, 36.8 seconds) and
// leaves failStage, romVersionAfter, speedFound and logFile unset, which is why those columns come
// out empty or null below.
HistoryRecord Record(const QString& time, const QString& gateway, const QString& verdict,
                     const QString& program = HistoryRecord::kCli)
{
    HistoryRecord r;
    r.time = At(time);
    r.program = program;
    r.command = QStringLiteral("update");
    r.gateway = gateway;
    r.verdict = verdict;
    r.romVersionBefore = QStringLiteral("1040*****");
    r.imageVersion = QStringLiteral("1050*****");
    r.imageCrc = QStringLiteral("0xC2C6");
    r.seconds = 36.8;
    return r;
}

// True only when the file opens and every byte is written; Append mode adds to an existing file,
// which is how a half record is tacked onto the history.
bool WriteFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(path);
    return f.open(mode) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array, so later checks fail on content rather
// than here.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reduces records to their gateway strings in the order Read gave them, so ordering and filtering
// compare as plain string lists.
QStringList Gateways(const QList<HistoryRecord>& records)
{
    QStringList out;
    for (const HistoryRecord& r : records)
        out << r.gateway;
    return out;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordKeepsEveryField();
    void recordHasEveryKeyNullWhenMissing();
    void filters_data();
    void filters();
    void tornLastLine();
    void foreignLinesAreSkipped();
    void appendersAtOnce();
    void logCap_data();
    void logCap();
    void folderSize();
    void csv();
    void runLog();
    void settings_data();
    void settings();
};

void TestHistory::recordKeepsEveryField()
{
    QTemporaryDir dir;
    History h(dir.path());
    HistoryRecord r = Record(QStringLiteral("2026-12-13T10:20:30.456Z"), QStringLiteral("192.168.0.10:9004"),
                             QStringLiteral("NG"), HistoryRecord::kBatch);
    r.failStage = 2;
    r.romVersionAfter = QStringLiteral("1050*****");
    r.speedFound = 38400;
    // The log path is built from the gateway text and must come back from the file unchanged.
    r.logFile = h.NewLogPath(r.gateway);
    QVERIFY(h.Append(r));

    const QList<HistoryRecord> back = h.Read();
    QCOMPARE(back.size(), 1);
    const HistoryRecord& b = back.first();
    QCOMPARE(b.time, r.time);
    QCOMPARE(b.program, QStringLiteral("batch"));
    QCOMPARE(b.command, QStringLiteral("update"));
    QCOMPARE(b.gateway, r.gateway);
    QCOMPARE(b.Host(), QStringLiteral("192.168.0.10"));
    QCOMPARE(b.verdict, QStringLiteral("NG"));
    QCOMPARE(b.failStage, std::optional<int>(2));
    QCOMPARE(b.romVersionBefore, r.romVersionBefore);
    QCOMPARE(b.romVersionAfter, r.romVersionAfter);
    QCOMPARE(b.imageVersion, r.imageVersion);
    QCOMPARE(b.imageCrc, QStringLiteral("0xC2C6"));
    QCOMPARE(b.speedFound, 38400);
    QCOMPARE(b.seconds, 36.8);
    QCOMPARE(b.logFile, r.logFile);
    // One line, one object: the file is JSON lines.
    const QByteArray file = ReadFile(h.FilePath());
    QCOMPARE(file.count('\n'), 1);
    QVERIFY(file.endsWith('\n'));
    QVERIFY(file.startsWith("{\""));
}

void TestHistory::recordHasEveryKeyNullWhenMissing()
{
    HistoryRecord r;
    r.time = At(QStringLiteral("2026-12-13T10:20:30Z"));
    r.program = HistoryRecord::kWindow;
    r.gateway = QStringLiteral("10.0.0.1:9004");
    r.verdict = QStringLiteral("NOT FOUND");
    // Every CSV column is a key in the object, so the key count must equal the header's column
    // count.
    const QJsonObject o = r.ToJson();
    QCOMPARE(o.keys().size(), HistoryRecord::CsvHeader().size());
    for (const QString& key : HistoryRecord::CsvHeader())
        QVERIFY2(o.contains(key), qPrintable(key));
    // Unset values are written as JSON null, not left out.
    for (const char* key : {"failStage", "romVersionBefore", "romVersionAfter", "speedFound", "log"})
        QVERIFY2(o.value(QLatin1String(key)).isNull(), key);
    // Time is written with milliseconds and Z even when the source had no fraction.
    QCOMPARE(o.value(QStringLiteral("time")).toString(), QStringLiteral("2026-12-13T10:20:30.000Z"));
}

void TestHistory::filters_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("until");
    QTest::addColumn<QStringList>("expected"); // newest first

    const QString a = QStringLiteral("192.168.0.10:9004");
    const QString a2 = QStringLiteral("192.168.0.10:9005");
    const QString b = QStringLiteral("192.168.0.11:9004");
    const QString c = QStringLiteral("192.168.0.100:9004");
    // Sorted by record time, not file order: c (12-13), b (12-12), a2 (12-11 09:00), a (12-11
    // 08:00), though they were appended a2, a, c, b.
    QTest::newRow("all, newest first") << "" << "" << "" << "" << QStringList{c, b, a2, a};
    QTest::newRow("host: every port, not a longer host") << "192.168.0.10" << "" << "" << "" << QStringList{a2, a};
    QTest::newRow("host and port") << "192.168.0.10:9005" << "" << "" << "" << QStringList{a2};
    // "ng" matches the two NG records, so verdicts compare without case.
    QTest::newRow("verdict, any case") << "" << "ng" << "" << "" << QStringList{b, a};
    QTest::newRow("not found") << "" << "NOT FOUND" << "" << "" << QStringList{c};
    // Record b is stamped exactly 2026-12-12T00:00:00Z: since keeps it, until below drops it.
    QTest::newRow("since, inclusive") << "" << "" << "2026-12-12T00:00:00Z" << "" << QStringList{c, b};
    QTest::newRow("until, exclusive") << "" << "" << "" << "2026-12-12T00:00:00Z" << QStringList{a2, a};
    QTest::newRow("all three") << "192.168.0.11" << "NG" << "2026-12-12T00:00:00Z" << "" << QStringList{b};
    QTest::newRow("nothing matches") << "10.0.0.1" << "" << "" << "" << QStringList{};
}

void TestHistory::filters()
{
    QFETCH(QString, gateway);
    QFETCH(QString, verdict);
    QFETCH(QString, since);
    QFETCH(QString, until);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    History h(dir.path());
    // Appended as the runs ended, not as they started.
    QVERIFY(h.Append(Record(QStringLiteral("2026-12-11T09:00:00Z"), QStringLiteral("192.168.0.10:9005"), QStringLiteral("OK"))));
    QVERIFY(h.Append(Record(QStringLiteral("2026-12-11T08:00:00Z"), QStringLiteral("192.168.0.10:9004"), QStringLiteral("NG"))));
    QVERIFY(h.Append(Record(QStringLiteral("2026-12-13T08:00:00Z"), QStringLiteral("192.168.0.100:9004"), QStringLiteral("NOT FOUND"))));
    QVERIFY(h.Append(Record(QStringLiteral("2026-12-12T00:00:00Z"), QStringLiteral("192.168.0.11:9004"), QStringLiteral("NG"))));

    HistoryFilter f;
    f.gateway = gateway;
    f.verdict = verdict;
    // Empty text becomes a null QDateTime, which the "all" row shows means no bound.
    f.since = since.isEmpty() ? QDateTime() : At(since);
    f.until = until.isEmpty() ? QDateTime() : At(until);
    QCOMPARE(Gateways(h.Read(f)), expected);
}

// A crash (or a full disk) in the middle of a record leaves a line without its
// end: it is skipped, and the records after it are still read.
void TestHistory::tornLastLine()
{
    QTemporaryDir dir;
    History h(dir.path());
    QVERIFY(h.Append(Record(QStringLiteral("2026-12-13T08:00:00Z"), QStringLiteral("10.0.0.1:9004"), QStringLiteral("OK"))));
    const QByteArray whole = QJsonDocument(Record(QStringLiteral("2026-12-13T09:00:00Z"), QStringLiteral("10.0.0.2:9004"),
                                                  QStringLiteral("OK")).ToJson()).toJson(QJsonDocument::Compact);
    // Half of a compact object with no newline: a line that never ends.
    QVERIFY(WriteFile(h.FilePath(), whole.left(whole.size() / 2), QIODevice::Append));

    int skipped = -1;
    // The torn line is counted as skipped rather than failing the read.
    QCOMPARE(Gateways(h.Read({}, &skipped)), QStringList{QStringLiteral("10.0.0.1:9004")});
    QCOMPARE(skipped, 1);

    // Had this record been joined to the torn fragment, it would be lost with it; reading it back
    // proves Append starts on a fresh line.
    QVERIFY(h.Append(Record(QStringLiteral("2026-12-13T10:00:00Z"), QStringLiteral("10.0.0.3:9004"), QStringLiteral("NG"))));
    QCOMPARE(Gateways(h.Read({}, &skipped)), (QStringList{QStringLiteral("10.0.0.3:9004"), QStringLiteral("10.0.0.1:9004")}));
    QCOMPARE(skipped, 1);
    // The file still ends with a whole record and its newline.
    QVERIFY(ReadFile(h.FilePath()).endsWith("\"NG\"}\n"));
}

void TestHistory::foreignLinesAreSkipped()
{
    QTemporaryDir dir;
    History h(dir.path());
    // An empty line, a JSON array, plain text, an object whose time does not parse, one lacking
    // most fields and a 100000-byte line; the empty line may not count as skipped, hence at least
    // 5.
    QVERIFY(WriteFile(h.FilePath(), "\n[1,2]\nnot json\n{\"time\":\"yesterday\",\"program\":\"cli\",\"gateway\":\"a:1\"}\n"
                                    "{\"program\":\"cli\"}\n" + QByteArray(100000, 'x') + "\n"));
    QVERIFY(h.Append(Record(QStringLiteral("2026-12-13T08:00:00Z"), QStringLiteral("10.0.0.1:9004"), QStringLiteral("OK"))));
    int skipped = 0;
    QCOMPARE(h.Read({}, &skipped).size(), 1);
    QVERIFY(skipped >= 5);
}

// The units of a fleet end at about the same time, each in its own process with
// its own descriptor: every record arrives whole, none interleaved with another.
void TestHistory::appendersAtOnce()
{
    QTemporaryDir dir;
    History h(dir.path());
    constexpr int kWriters = 8;
    constexpr int kEach = 150;
    // Long records, so that a record written in pieces would show.
    const QString longLog = dir.filePath(QString(2000, QLatin1Char('L')));
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                HistoryRecord r = Record(QStringLiteral("2026-12-13T08:00:00Z"),
                                         QStringLiteral("10.0.%1.%2:9004").arg(w).arg(i), QStringLiteral("OK"));
                r.logFile = longLog;
                // A fresh History for each append, so writers share nothing in the process but the
                // file itself.
                if (!History(dir.path()).Append(r))
                    ++failed;
            }
        });
    }
    for (std::thread& t : writers)
        t.join();
    QCOMPARE(failed.load(), 0);
    int skipped = -1;
    const QList<HistoryRecord> all = h.Read({}, &skipped);
    // No skipped line means no record was torn or interleaved with another.
    QCOMPARE(skipped, 0);
    QCOMPARE(all.size(), kWriters * kEach);
    const QStringList gateways = Gateways(all);
    // 8 × 150 = 1200 distinct gateways: none lost, none written twice.
    QCOMPARE(QSet<QString>(gateways.begin(), gateways.end()).size(), kWriters * kEach);
}

void TestHistory::logCap_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("logs");
    QTest::addColumn<int>("kept");
    // A cap of 0 means no limit.
    QTest::newRow("no cap: every log stays") << 0 << 6 << 6;
    QTest::newRow("under the cap") << 10 << 6 << 6;
    QTest::newRow("at the cap") << 6 << 6 << 6;
    QTest::newRow("beyond: the oldest go") << 4 << 6 << 4;
}

void TestHistory::logCap()
{
    QFETCH(int, cap);
    QFETCH(int, logs);
    QFETCH(int, kept);

    QTemporaryDir dir;
    History h(dir.path(), cap);
    QStringList paths;
    // The oldest is a unit's log beside a batch run's report: it counts too.
    const QString batchLogs = QDir(h.ReportFolder()).filePath(QStringLiteral("run-1/logs"));
    QVERIFY(QDir().mkpath(batchLogs));
    paths << QDir(batchLogs).filePath(QStringLiteral("10.0.0.9_9004.log"));
    QVERIFY(WriteFile(paths.last(), "line\n"));
    // The pause gives each log a later modification time than the one before.
    QTest::qWait(5);
    for (int i = 1; i < logs; ++i) {
        paths << h.NewLogPath(QStringLiteral("10.0.0.1:9004"));
        QVERIFY(WriteFile(paths.last(), "line\n"));
        QTest::qWait(5); // oldest first, by the time each was written
    }
    // Something else in the folder is never the history's to remove.
    QVERIFY(WriteFile(QDir(h.LogFolder()).filePath(QStringLiteral("notes.txt")), "mine\n"));
    HistoryRecord r = Record(QStringLiteral("2026-12-13T08:00:00Z"), QStringLiteral("10.0.0.1:9004"), QStringLiteral("OK"));
    r.logFile = paths.last();
    // The cap is applied when a record is appended.
    QVERIFY(h.Append(r));
    QCOMPARE(h.LogCount(), kept);
    for (int i = 0; i < logs; ++i)
        QCOMPARE(QFile::exists(paths[i]), i >= logs - kept);
    QVERIFY(QFile::exists(QDir(h.LogFolder()).filePath(QStringLiteral("notes.txt"))));
}

void TestHistory::folderSize()
{
    QTemporaryDir dir;
    History h(dir.path());
    // A fresh folder with nothing written counts zero bytes.
    QCOMPARE(h.FolderBytes(), qint64(0));
    HistoryRecord r = Record(QStringLiteral("2026-12-13T08:00:00Z"), QStringLiteral("10.0.0.1:9004"), QStringLiteral("OK"));
    r.logFile = h.NewLogPath(r.gateway);
    QVERIFY(WriteFile(r.logFile, QByteArray(1000, 'a')));
    QVERIFY(QDir().mkpath(h.ReportFolder()));
    QVERIFY(WriteFile(QDir(h.ReportFolder()).filePath(QStringLiteral("r.json")), QByteArray(500, 'b')));
    QVERIFY(h.Append(r));
    // The total covers the log, the report file and the history file itself.
    QCOMPARE(h.FolderBytes(), 1000 + 500 + QFileInfo(h.FilePath()).size());
}

void TestHistory::csv()
{
    // ".5Z" must be written back as ".500Z".
    HistoryRecord plain = Record(QStringLiteral("2026-12-13T08:00:00.5Z"), QStringLiteral("10.0.0.1:9004"), QStringLiteral("NG"));
    plain.failStage = 4;
    plain.speedFound = 19200;
    HistoryRecord odd = Record(QStringLiteral("2026-12-13T09:00:00Z"), QStringLiteral("10.0.0.2:9004"), QStringLiteral("OK"));
    odd.logFile = QStringLiteral("/tmp/a \"b\",c\nd.log");
    const QList<QByteArray> lines = HistoryCsv({plain, odd}).split('\n');
    // Rows end in CR LF; the newline inside the quoted log path splits the odd row in two, and the
    // final newline leaves an empty piece.
    QCOMPARE(lines.size(), 5); // header, plain, odd over two lines, and the empty rest
    QCOMPARE(lines[0], QByteArray("time,program,command,gateway,verdict,failStage,romVersionBefore,romVersionAfter,"
                                  "imageVersion,imageCrc,speedFound,seconds,log\r"));
    QCOMPARE(lines[1], QByteArray("2026-12-13T08:00:00.500Z,cli,update,10.0.0.1:9004,NG,4,1040*****,,1050*****,0xC2C6,"
                                  "19200,36.800,\r"));
    QCOMPARE(lines[2] + '\n' + lines[3], QByteArray("2026-12-13T09:00:00.000Z,cli,update,10.0.0.2:9004,OK,,1040*****,,"
                                                    "1050*****,0xC2C6,,36.800,\"/tmp/a \"\"b\"\",c\nd.log\"\r"));
    // The CRC is written as 0x with four upper-case hex digits, leading zero kept.
    QCOMPARE(CrcText(0x0A1F), QStringLiteral("0x0A1F"));
}

void TestHistory::runLog()
{
    QTemporaryDir dir;
    RunLog log;
    // Open does not create missing folders; it fails.
    QVERIFY(!log.Open(dir.filePath(QStringLiteral("missing/folder/x.log"))));
    log.Line(QStringLiteral("nowhere")); // no file: nothing, no crash
    const QString path = dir.filePath(QStringLiteral("x.log"));
    QVERIFY(log.Open(path));
    log.Line(QStringLiteral("ID照合     : OK"));
    // Even an empty line gets the time stamp.
    log.Line(QString());
    // Flushed line by line: a run cut short keeps what it logged.
    const QList<QByteArray> lines = ReadFile(path).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] ID照合     : OK$"))
                .match(QString::fromUtf8(lines[0])).hasMatch());
    // "[hh:mm:ss.mmm]" is 14 characters, so an empty line carries the stamp with no trailing
    // space.
    QCOMPARE(lines[1].size(), 14);
    log.Close();
}

void TestHistory::settings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<int>("maxLogs");
    // Without a [history] section, history stays on and no cap applies.
    QTest::newRow("no keys: on, every log kept") << QByteArray("[update]\nbootSpeed=115200\n") << true << 0;
    QTest::newRow("off") << QByteArray("[history]\nenabled=false\n") << false << 0;
    QTest::newRow("off as 0, with a cap") << QByteArray("[history]\nenabled=0\nmaxLogs=200\n") << false << 200;
    // Only false and 0 turn history off; any other word leaves it on.
    QTest::newRow("misspelt switch: stays on") << QByteArray("[history]\nenabled=no\n") << true << 0;
    // A negative cap or one that is not a number falls back to 0, no cap.
    QTest::newRow("negative cap ignored") << QByteArray("[history]\nmaxLogs=-5\n") << true << 0;
    QTest::newRow("cap not a number") << QByteArray("[history]\nmaxLogs=many\n") << true << 0;
}

void TestHistory::settings()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, keep);
    QFETCH(int, maxLogs);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VX5Update.ini"));
    QVERIFY(WriteFile(path, ini));
    const Settings s = Settings::Load(path);
    QCOMPARE(s.keepHistory, keep);
    QCOMPARE(s.historyMaxLogs, maxLogs);
    // The state folder is a per-user location whose path ends in the tool's name.
    QVERIFY(Settings::StateFolder().endsWith(QStringLiteral("VX5Update")));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
