// vx5update-cli fleet: the targets file, the units' arguments, what the fleet
// makes of every way a unit can end (with this program standing in for the unit),
// Ctrl+C, the report, and a whole fleet of the real program against four
// simulators.
#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "engine/Secrets.h"
#include "files/Escape.h"
#include "fleet/FleetReport.h"
#include "fleet/FleetRunner.h"
#include "fleet/Targets.h"
#include "fleet/UnitProgress.h"
#include "support/SimProcess.h"
#include "update/FlashLayout.h"

#ifndef VX5_CLI_PATH
// When the build defines no path to the real program, this leaves it empty; only
// fleetOfFourSimulators and badTargetsSendNothing start that program, through QProcess, so only
// they depend on it.
#define VX5_CLI_PATH ""
#endif
using namespace vx5::cli;
using namespace vx5::fleet;

namespace {

// ---------------------------------------------------------------------------
// The fake unit: this test program run as `tst_cli_fleet --fake-unit update|check
// --gateway 127.0.0.1:PORT ...`. PORT says how it behaves, as the real unit
// would in that case; with --log it writes its arguments and times there.

enum FakePort : int {
    // Each value is a gateway port for the targets file; fakeUnit maps a port p to 1000 + p % 100,
    // so 1101 and 1201 behave as 1001. This one shows Verify progress in the boot loader, then
    // reports OK with 480 pages written and exits kExitOk.
    kFakeOk = 1001,
    // Shows Erase progress in the boot loader, then reports verdict NG, failStage 2 and two advice
    // lines, and exits kExitNg.
    kFakeNg = 1002,
    // Shows only Search progress, then reports the error "R/W not found" with speedFound null and
    // exits kExitNotFound.
    kFakeNotFound = 1003,
    // Reports verdict CURRENT with no further progress and exits kExitOk.
    kFakeCurrent = 1004,
    // Kills itself with SIGKILL after the Search progress line, so the fleet gets no object and
    // sees a death by signal.
    kFakeCrash = 1005,
    // Prints one JSON line that is cut off and exits 0, so the fleet has output but no object it
    // can parse.
    kFakeGarbage = 1006,
    // It shows only Search progress, so the fleet must not ask for rewrite mode when this unit
    // ends.
    kFakeHangBeforeProgramMode = 1007, // stops at the first SIGINT, as a unit does before program mode
    kFakeHangInWrite = 1008,           // past program mode: runs on at the first SIGINT, stops at the second
    kFakeDeaf = 1009,                  // past program mode and deaf to SIGINT: only SIGKILL ends it
    kFakeSlowOk = 1010,                // OK after 300 ms
    kFakeUsage = 1011,                 // refuses its input: exit 2 with an object
    kFakeCrashInWrite = 1012,          // killed after its progress showed it in the boot loader
    kFakeBusy = 1013,                  // another run holds its gateway: exit 5 with an object
    kFakeHostileError = 1014,          // fails with a peer's control characters in its error
};

// Holds ESC and BEL characters; the outcomes and plainOutput tests check that the lines people
// read carry its escaped form while the JSON keeps it exact.
const QString kHostileError = QStringLiteral("\x1b]0;P\x07\x1b[J from the peer");

// main compares argv[1] with this switch to run fakeUnit instead of the tests; runFleet passes it
// as the units' first argument, so every unit the fleet starts is this same program.
const char* const kFakeSwitch = "--fake-unit";
// Written only by the SIGINT handler and polled every 5 ms by the hang cases; it is atomic because
// the handler can run at any point of the polling loop.
std::atomic<int> g_fakeInterrupts{0};

// The handler only counts; the hang cases read the count to tell a first SIGINT from a second.
void fakeOnSigint(int)
{
    ++g_fakeInterrupts;
}

// Wall-clock milliseconds for the "start" and "end" log lines; jobsAndOptions compares these
// values across separate fake-unit processes, so they must come from one system-wide clock.
qint64 nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // For example, tv_sec 2 and tv_nsec 345678901 give 2000 + 345 = 2345 ms.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(int ms)
{
    // Splits milliseconds into seconds and nanoseconds: 1500 gives {1, 500000000}. A SIGINT can
    // end the sleep early, which the polling callers tolerate because they check the count again.
    const timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// Plays one unit: it logs its arguments, start time and inherited sockets, prints progress lines,
// then ends in the way its gateway port selects, with a one-line JSON object on stdout for every
// case except the crashes, the garbage line and the deaf unit.
int fakeUnit(int argc, char** argv)
{
    // With this handler and no SA_RESETHAND, SIGINT no longer ends the process, so each case
    // decides for itself what one or two interrupts do.
    struct sigaction sa {};
    sa.sa_handler = fakeOnSigint;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);

    QStringList args;
    // Starts at 2 to skip the program path and the --fake-unit switch.
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // If --gateway is missing, indexOf gives -1 and value(0) yields the command word, which has no
    // ":PORT" part; the port then becomes 1000 and the default case applies.
    const QString gateway = args.value(args.indexOf(QStringLiteral("--gateway")) + 1);
    // 1010, 1110, 1210 ... all behave as 1010, so that one file can hold many alike.
    const int port = 1000 + gateway.section(QLatin1Char(':'), 1).toInt() % 100;
    // A missing --log leaves the path empty, which turns every log() call and the socket scan into
    // no-ops.
    const QString logPath = args.contains(QStringLiteral("--log")) ? args.value(args.indexOf(QStringLiteral("--log")) + 1)
                                                                    : QString();
    // Each call reopens the file in append mode and writes one line, so a unit's lines stay in
    // order. A file that cannot be opened silently drops the line. jobsAndOptions expects exactly
    // the four lines args, start, sockets and end.
    auto log = [&](const QString& line) {
        if (logPath.isEmpty())
            return;
        QFile f(logPath);
        if (f.open(QIODevice::Append))
            f.write(line.toUtf8() + '\n');
    };
    log(QStringLiteral("args ") + args.join(QLatin1Char(' ')));
    log(QStringLiteral("start %1").arg(nowMs()));
    // What it inherited from the fleet: no socket (a stop bridge's pair) may come along.
    int sockets = 0;
    // QDir::System is needed because a socket descriptor's link points at "socket:[...]", which is
    // no real path, and such links are not listed otherwise.
    for (const QString& fd : logPath.isEmpty() ? QStringList()
                                               : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        // readlink does not add a terminator, so the buffer starts zeroed and at most 63 bytes are
        // read, keeping the last byte 0 for qstrncmp.
        char target[64] = {};
        const QByteArray link = QByteArray("/proc/self/fd/") + fd.toLatin1();
        // Only descriptors whose link target starts with "socket:" are counted; the descriptor
        // QDir holds open on the directory is not a socket.
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 && qstrncmp(target, "socket:", 7) == 0)
            ++sockets;
    }
    // jobsAndOptions requires "sockets 0", so a socket the fleet holds must not be inherited by
    // any unit it starts.
    log(QStringLiteral("sockets %1").arg(sockets));

    // The base record every case starts from; verdict, failStage, romVersionAfter and error start
    // null and each case fills in its own. A missing --telnet-port makes the lookup fall on the
    // command word, which converts to 0.
    QJsonObject o{{"gateway", gateway},
                  {"telnetPort", args.value(args.indexOf(QStringLiteral("--telnet-port")) + 1).toInt()},
                  {"verdict", QJsonValue::Null},
                  {"failStage", QJsonValue::Null},
                  {"advice", QJsonArray()},
                  {"speedFound", 38400},
                  {"romVersionBefore", "1040*****"},
                  {"romVersionAfter", QJsonValue::Null},
                  {"model", "M417     "},
                  {"imageCrc", 23489},
                  {"imageVersion", "1050*****"},
                  {"seconds", 0.25},
                  {"pagesWritten", 0},
                  {"error", QJsonValue::Null}};
    // Adds exitCode, writes the object as one compact line followed by a newline, flushes so the
    // fleet gets it before the process ends, logs "end", and returns the code so each case can
    // write return finish(...).
    auto finish = [&](int code) {
        o.insert(QStringLiteral("exitCode"), code);
        std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        log(QStringLiteral("end %1").arg(nowMs()));
        return code;
    };
    // The unit's progress lines on stdout, before its object.
    auto progress = [](vx5::Phase phase, int pages, bool inBootLoader) {
        std::fputs(ProgressLine({phase, pages, phase == vx5::Phase::Search ? 0 : 480, inBootLoader}).constData(), stdout);
        std::fflush(stdout);
    };

    // Every case prints this Search line first, which is why the garbage case's error ends with ":
    // search", the last phase the fleet saw.
    progress(vx5::Phase::Search, 0, false);
    switch (port) {
    case kFakeOk:
    case kFakeSlowOk:
        // The 300 ms delay makes units run long enough for jobsAndOptions to see them overlap.
        if (port == kFakeSlowOk)
            sleepMs(300);
        // The unit shows the boot loader here but then gives a full object, and the outcomes test
        // expects needsRewrite false for it: the flag comes only from a unit that dies or is
        // killed after such progress.
        progress(vx5::Phase::Verify, 480, true);
        o.insert(QStringLiteral("verdict"), "OK");
        o.insert(QStringLiteral("pagesWritten"), 480);
        o.insert(QStringLiteral("romVersionAfter"), "1050*****");
        return finish(kExitOk);
    case kFakeNg:
        // Erase progress in the boot loader, followed by an object, so needsRewrite still stays
        // false for NG.
        progress(vx5::Phase::Erase, 0, true);
        o.insert(QStringLiteral("verdict"), "NG");
        o.insert(QStringLiteral("failStage"), 2);
        o.insert(QStringLiteral("advice"), QJsonArray{"ソフトを終了し、R/Wの電源を入れ直してください。",
                                                     "再度ソフトを起動し、もう一度書き込みを行ってください。"});
        return finish(kExitNg);
    case kFakeNotFound:
        // speedFound null tells that the search found no speed at all.
        o.insert(QStringLiteral("error"), "R/W not found");
        o.insert(QStringLiteral("speedFound"), QJsonValue::Null);
        return finish(kExitNotFound);
    case kFakeCurrent:
        o.insert(QStringLiteral("verdict"), "CURRENT");
        return finish(kExitOk);
    // Death by its own SIGKILL, so the process gives no object and no normal exit; the fleet calls
    // this "the unit's process crashed". The return is never reached.
    case kFakeCrash:
        ::kill(::getpid(), SIGKILL);
        return kExitOk;
    case kFakeGarbage:
        // puts adds a newline, so the fleet gets one complete line that is not valid JSON,
        // followed by a normal exit 0.
        std::puts("{\"gateway\": \"unfinished");
        return kExitOk;
    case kFakeHangBeforeProgramMode:
        // Waits for the first SIGINT, which comes either from the fleet's time-out (the 400 ms
        // row) or from the second interrupt in secondInterruptStopsRunning.
        while (g_fakeInterrupts == 0)
            sleepMs(5);
        o.insert(QStringLiteral("error"), "interrupted");
        return finish(kExitFailed);
    case kFakeHangInWrite:
        // Twelve pages into Write in the boot loader; it ignores the first SIGINT and answers the
        // second with its own error and needsRewrite true, which the fleet keeps.
        progress(vx5::Phase::Write, 12, true);
        while (g_fakeInterrupts < 2)
            sleepMs(5);
        o.insert(QStringLiteral("error"), "stopped in the boot loader");
        o.insert(QStringLiteral("needsRewrite"), true);
        return finish(kExitFailed);
    case kFakeDeaf:
        // Reports Write in the boot loader, then ignores SIGINT and sleeps forever; only the
        // fleet's SIGKILL ends it, and the fleet marks needsRewrite from the progress it saw.
        progress(vx5::Phase::Write, 0, true);
        signal(SIGINT, SIG_IGN);
        for (;;)
            sleepMs(1000);
    // Like kFakeCrash but after Write progress in the boot loader, so the fleet sets needsRewrite
    // for this unit although it left no object.
    case kFakeCrashInWrite:
        progress(vx5::Phase::Write, 40, true);
        ::kill(::getpid(), SIGKILL);
        return kExitOk;
    case kFakeUsage:
        // Exit kExitUsage with an object: the unit's own code stays 2, but the outcomes test
        // expects the fleet as a whole to count it as failed (4).
        o.insert(QStringLiteral("error"), "cannot read the image");
        return finish(kExitUsage);
    case kFakeBusy:
        // The error embeds the gateway it was given, so the test row can match the exact text.
        o.insert(QStringLiteral("error"), QString(QStringLiteral("the gateway ") + gateway + QStringLiteral(" is busy")));
        return finish(kExitBusy);
    case kFakeHostileError:
        o.insert(QStringLiteral("error"), kHostileError);
        return finish(kExitFailed);
    // Every other port, including 1000 when --gateway is missing, ends as failed with a null
    // error.
    default:
        return finish(kExitFailed);
    }
}

// ---------------------------------------------------------------------------

struct FleetRun {
    // Stays -1 until RunFleetIn returns its exit code.
    int code = -1;
    QByteArray out;
    QByteArray err;
    // One object per non-empty stdout line; a line that is not JSON becomes an empty object, so
    // counts still match while key checks fail.
    QList<QJsonObject> lines; // stdout's JSON lines
};

QString targetsText(const QList<int>& ports)
{
    QString text;
    for (const int port : ports)
        text += QStringLiteral("127.0.0.1:%1 %2\n").arg(port).arg(port + 5000);
    return text;
}

// True only if the file opened (truncated) and every byte was written.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The fleet in this process, with this program as its units.
FleetRun runFleet(const QStringList& args, std::function<void(FleetRunner&)> started = {}, int unitTimeoutMs = -1,
                  bool handleSignals = false)
{
    // The fleet's stdout and stderr go to in-memory buffers instead of the terminal, so the tests
    // can inspect both.
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    FleetEnvironment env;
    // The fleet starts this test binary with --fake-unit in front of the unit arguments, so each
    // unit lands in fakeUnit through main.
    env.program = QCoreApplication::applicationFilePath();
    env.programArgs = {QLatin1String(kFakeSwitch)};
    // env holds only pointers to these streams; they live on this stack frame until RunFleetIn has
    // returned.
    Stream outStream(&out);
    Stream errStream(&err);
    env.out = &outStream;
    env.err = &errStream;
    env.unitTimeoutMs = unitTimeoutMs;
    // The pause the fleet allows before it kills a unit, kept at 300 ms for these runs.
    env.killGraceMs = 300;
    // Only with this set can a real SIGINT sent to this process reach the fleet;
    // secondInterruptStopsRunning and jobsAndOptions pass true.
    env.handleStops = handleSignals;
    // The fleet calls this with its runner once the run has begun; the interrupt tests use it to
    // act on the runner while units run.
    env.started = std::move(started);
    FleetRun run;
    run.code = RunFleetIn(args, env);
    run.out = out.data();
    run.err = err.data();
    // Empty pieces, such as the one after the final newline, are skipped.
    for (const QByteArray& line : run.out.split('\n')) {
        if (!line.isEmpty())
            run.lines << QJsonDocument::fromJson(line).object();
    }
    return run;
}

// Returns an empty object if the file is missing or not valid JSON, so the lookups that follow
// give default values and the comparisons fail instead of crashing.
QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The CSV's rows as lists of fields (RFC 4180 quoting, CRLF rows).
QList<QStringList> readCsv(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A small state machine over the whole text: quoted tells whether the parser is inside a
    // quoted field, where commas and newlines are plain characters.
    const QString text = QString::fromUtf8(f.readAll());
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one literal quote: "a""b" gives a"b.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r')) {
            continue;
        } else if (c == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    // Only rows ended by a newline are returned.
    return rows;
}

// The report's JSON and its CSV say the same about every unit, in the same order.
void verifyReportAgrees(const QString& reportPath, int units)
{
    // Checks the JSON report and its CSV field by field; the units argument is the number of units
    // both must hold.
    const QJsonObject report = readJson(reportPath);
    const QJsonArray list = report.value(QStringLiteral("units")).toArray();
    QCOMPARE(list.size(), units);
    // CsvPathFor names the CSV written beside the report.
    const QList<QStringList> csv = readCsv(CsvPathFor(reportPath));
    // One header row plus one row per unit.
    QCOMPARE(csv.size(), units + 1);
    const QStringList header = csv.first();
    // The header must be exactly UnitRecord::CsvColumns, in that order.
    QCOMPARE(header, UnitRecord::CsvColumns());
    for (int i = 0; i < units; ++i) {
        const QJsonObject unit = list.at(i).toObject();
        const QStringList row = csv.at(i + 1);
        QCOMPARE(row.size(), header.size());
        // Cells are looked up by header name, so the checks hold whatever the column order.
        auto cell = [&](const char* key) { return row.at(header.indexOf(QLatin1String(key))); };
        QCOMPARE(cell("gateway"), unit.value(QStringLiteral("gateway")).toString());
        QCOMPARE(cell("line").toInt(), unit.value(QStringLiteral("line")).toInt());
        QCOMPARE(cell("exitCode").toInt(), unit.value(QStringLiteral("exitCode")).toInt());
        QCOMPARE(cell("verdict"), unit.value(QStringLiteral("verdict")).toString());
        // The CSV shows control characters escaped; the JSON keeps them exact.
        QCOMPARE(cell("error"), vx5::files::EscapeControls(unit.value(QStringLiteral("error")).toString()));
        // A numeric failStage must appear as its decimal text (2 gives "2"); a null or absent one
        // must leave the cell empty.
        QCOMPARE(cell("failStage"),
                 unit.value(QStringLiteral("failStage")).isDouble()
                     ? QString::number(unit.value(QStringLiteral("failStage")).toInt())
                     : QString());
        // Advice is compared only for emptiness, since the CSV packs the list into one cell.
        QCOMPARE(cell("advice").isEmpty(), unit.value(QStringLiteral("advice")).toArray().isEmpty());
    }
    const QJsonObject summary = report.value(QStringLiteral("summary")).toObject();
    // The summary's total must equal the number of units listed.
    QCOMPARE(summary.value(QStringLiteral("total")).toInt(), units);
}

} // namespace

// QTest runs each private slot as a test; a slot with a _data twin runs once for each row that
// twin adds.
class TestCliFleet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a targets text and either the expected HOST:PORT/TELNET list or the start of
    // the expected error.
    void parseTargets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("gateways"); // HOST:PORT/TELNET of each target, when good
        QTest::addColumn<QString>("error");        // the start of the error, when bad

        // A bare address gets data port 9004 and Telnet port 23.
        QTest::newRow("defaults") << "192.168.0.11\n" << QStringList{"192.168.0.11:9004/23"} << QString();
        QTest::newRow("blank before the port's colon")
            << "# fleet A\r\n\r\n10.0.0.1:9005 2323  # rack 1\r\n  \t10.0.0.2\t:9004\n"
            << QStringList() << "line 4: the Telnet port is not 1..65535:   \\x0910.0.0.2\\x09:9004";
        // Covers CRLF ends, a comment line, a blank line, a trailing "# ..." comment, tab
        // separators, a line that is a comment from its first character, and a comment glued to
        // the address with no blank.
        QTest::newRow("all forms")
            << "# fleet A\r\n\r\n10.0.0.1:9005 2323  # rack 1\r\n\t10.0.0.2:9004\t24\n#10.0.0.3\n10.0.0.3#x\n"
            << QStringList{"10.0.0.1:9005/2323", "10.0.0.2:9004/24", "10.0.0.3:9004/23"} << QString();
        QTest::newRow("host name") << "gw1.example:9004\n" << QStringList() << "line 1: not an IPv4 address: gw1.example:9004";
        QTest::newRow("octet over 255") << "10.0.0.1\n10.0.256.1\n" << QStringList() << "line 2: not an IPv4 address";
        QTest::newRow("leading zero") << "010.0.0.1\n" << QStringList() << "line 1: not an IPv4 address";
        QTest::newRow("three octets") << "10.0.1\n" << QStringList() << "line 1: not an IPv4 address";
        QTest::newRow("unspecified") << "0.0.0.0\n" << QStringList() << "line 1: not an IPv4 address";
        QTest::newRow("IPv6") << "::1\n" << QStringList() << "line 1: not an IPv4 address";
        // Ports must be plain digits in 1..65535: 0, 65536, a leading "+" and an empty port are
        // refused.
        QTest::newRow("port 0") << "10.0.0.1:0\n" << QStringList() << "line 1: the port is not 1..65535";
        QTest::newRow("port 65536") << "10.0.0.1:65536\n" << QStringList() << "line 1: the port is not 1..65535";
        QTest::newRow("port with sign") << "10.0.0.1:+9004\n" << QStringList() << "line 1: the port is not 1..65535";
        QTest::newRow("empty port") << "10.0.0.1:\n" << QStringList() << "line 1: the port is not 1..65535";
        QTest::newRow("bad Telnet port") << "10.0.0.1 23x\n" << QStringList() << "line 1: the Telnet port is not";
        QTest::newRow("extra field") << "10.0.0.1 23 24\n" << QStringList() << "line 1: more than HOST[:PORT] [TELNETPORT]";
        QTest::newRow("same gateway twice")
            << "10.0.0.1\n# x\n10.0.0.1:9004 2323\n" << QStringList() << "line 3: the same gateway as line 1";
        // Two data ports on one host both fall back to Telnet port 23, so the Telnet interface
        // repeats.
        QTest::newRow("same Telnet interface twice")
            << "10.0.0.1:9004\n10.0.0.1:9005\n" << QStringList() << "line 2: the same Telnet interface as line 1";
        // One host may appear twice when both its data ports and its Telnet ports differ.
        QTest::newRow("same host, own ports") << "127.0.0.1:9004 2323\n127.0.0.1:9005 2324\n"
                                              << QStringList{"127.0.0.1:9004/2323", "127.0.0.1:9005/2324"} << QString();
        QTest::newRow("nothing but comments") << "# none\n\n" << QStringList() << "no targets";
        // The bad text is quoted with the ESC escaped as \x1b.
        QTest::newRow("control characters shown safely")
            << "10.0.0.1\x1b[2J\n" << QStringList() << "line 1: not an IPv4 address: 10.0.0.1\\x1b[2J";
        // A 500-character line is quoted as its first 80 characters, an ellipsis (U+2026) and its
        // length.
        QTest::newRow("a long line shown shortened")
            << QString(500, QLatin1Char('x')) + "\n" << QStringList()
            << QString("line 1: not an IPv4 address: ") + QString(80, QLatin1Char('x')) + QChar(0x2026) + " (500 characters)";
    }

    // A bad text must give an error with the expected start and no targets at all, not the lines
    // read before the bad one.
    void parseTargets()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, gateways);
        QFETCH(QString, error);
        const TargetsResult r = ParseTargets(text);
        if (!error.isEmpty()) {
            QVERIFY2(r.error.startsWith(error), qPrintable(r.error));
            QVERIFY(r.targets.isEmpty());
            return;
        }
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QStringList got;
        for (const FleetTarget& t : r.targets)
            got << t.Gateway() + QLatin1Char('/') + QString::number(t.telnetPort);
        QCOMPARE(got, gateways);
    }

    // Every option reaches the unit, nothing secret does, and the log file's name
    // is safe whatever the host.
    void unitArguments()
    {
        FleetTarget t;
        t.host = QStringLiteral("10.0.0.7");
        t.port = 9005;
        t.telnetPort = 2323;
        FleetOptions o;
        o.program = QStringLiteral("/bin/vx5update-cli");
        o.imagePath = QStringLiteral("/img/new fw.bin");
        o.skipCurrent = true;
        o.logDir = QStringLiteral("/var/log/fleet");
        // The expected order is command, gateway, Telnet port, then the options, then --json,
        // --progress and --watch-parent; the log path is logDir joined with UnitLogName.
        FleetRunner update(o, {t});
        QCOMPARE(update.UnitArguments(t),
                 (QStringList{"update", "--gateway", "10.0.0.7:9005", "--telnet-port", "2323", "--image", "/img/new fw.bin",
                              "--skip-current", "--log", "/var/log/fleet/10.0.0.7_9005.log", "--json", "--progress", "--watch-parent"}));
        FleetOptions c;
        c.check = true;
        // A check gets neither an image nor --skip-current, and with no logDir no --log.
        FleetRunner check(c, {t});
        QCOMPARE(check.UnitArguments(t),
                 (QStringList{"check", "--gateway", "10.0.0.7:9005", "--telnet-port", "2323", "--json", "--progress", "--watch-parent"}));

        // Fast mode goes to every unit as given; the boot speed only to updates.
        FleetOptions f;
        f.fast = true;
        f.fastSearch = true;
        f.bootSpeed = 57600;
        FleetRunner fastUpdate(f, {t});
        // With fast mode the flags follow the Telnet port, and --boot-speed comes only for an
        // update.
        QCOMPARE(fastUpdate.UnitArguments(t),
                 (QStringList{"update", "--gateway", "10.0.0.7:9005", "--telnet-port", "2323", "--fast", "--fast-search",
                              "--boot-speed", "57600", "--json", "--progress", "--watch-parent"}));
        f.check = true;
        FleetRunner fastCheck(f, {t});
        // The same options as a check keep --fast and --fast-search but drop --boot-speed.
        QCOMPARE(fastCheck.UnitArguments(t), (QStringList{"check", "--gateway", "10.0.0.7:9005", "--telnet-port", "2323",
                                                          "--fast", "--fast-search", "--json", "--progress", "--watch-parent"}));

        // The batch window's: rewrite mode, its name in the history, and logs for checks too.
        FleetOptions b;
        b.rewrite = true;
        b.recordAs = QStringLiteral("batch");
        b.logDir = QStringLiteral("/var/log/fleet");
        FleetRunner rewrite(b, {t});
        // --rewrite stands where an image would, and --record-as with its name comes last, after
        // --watch-parent.
        QCOMPARE(rewrite.UnitArguments(t),
                 (QStringList{"update", "--gateway", "10.0.0.7:9005", "--telnet-port", "2323", "--rewrite", "--log",
                              "/var/log/fleet/10.0.0.7_9005.log", "--json", "--progress", "--watch-parent", "--record-as", "batch"}));
        b.check = true;
        FleetRunner checkWithLog(b, {t});
        // A check keeps --log and --record-as when the options give them.
        QCOMPARE(checkWithLog.UnitArguments(t),
                 (QStringList{"check", "--gateway", "10.0.0.7:9005", "--telnet-port", "2323", "--log",
                              "/var/log/fleet/10.0.0.7_9005.log", "--json", "--progress", "--watch-parent", "--record-as", "batch"}));

        // Each argument of the update is checked against each of the three secret fields.
        const vx5::Secrets secrets;
        for (const QString& arg : update.UnitArguments(t)) {
            for (const QString& secret : {secrets.gatewayPassword, secrets.accessCode, secrets.idCode})
                QVERIFY(!arg.contains(secret));
        }
        // Slashes and blanks in the host become underscores while dots stay, and the port is
        // appended: "../../etc/x y" with port 9005 gives ".._.._etc_x_y_9005.log", a single name
        // inside the log folder.
        t.host = QStringLiteral("../../etc/x y");
        QCOMPARE(UnitLogName(t), QStringLiteral(".._.._etc_x_y_9005.log"));
    }

    // What the fleet makes of every way a unit ends, in --json and in the report.
    void outcomes_data()
    {
        // Each row gives the fake ports, the unit time-out (-1 for the runner's default), the
        // expected fleet exit code, each unit's exit code and the start of each unit's error.
        QTest::addColumn<QList<int>>("ports");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("fleetCode");
        QTest::addColumn<QList<int>>("unitCodes");
        QTest::addColumn<QStringList>("errors"); // the start of each unit's error ("" for none)

        const QString none;
        // 1101 behaves as 1001, so two alike units and a CURRENT one give fleet code 0.
        QTest::newRow("all OK or CURRENT") << QList<int>{kFakeOk, kFakeCurrent, kFakeOk + 100} << -1 << 0
                                           << QList<int>{0, 0, 0} << QStringList{none, none, none};
        QTest::newRow("NG is 1") << QList<int>{kFakeOk, kFakeNg} << -1 << 1 << QList<int>{0, 1}
                                 << QStringList{none, none};
        // Not found (3) outranks NG (1) in the fleet's code.
        QTest::newRow("not found before NG") << QList<int>{kFakeNg, kFakeNotFound, kFakeOk} << -1 << 3
                                             << QList<int>{1, 3, 0} << QStringList{none, "R/W not found", none};
        // A crash makes the fleet's code 4 whatever else happened.
        QTest::newRow("a crash is 4, before all else")
            << QList<int>{kFakeNotFound, kFakeCrash, kFakeNg} << -1 << 4 << QList<int>{3, 4, 1}
            << QStringList{"R/W not found", "the unit's process crashed", none};
        // The fleet makes up a record for the unit that gave no object, naming its exit code and
        // last phase.
        QTest::newRow("no valid object is 4")
            << QList<int>{kFakeGarbage, kFakeOk} << -1 << 4 << QList<int>{4, 0}
            << QStringList{"the unit's process ended (exit 0) without a result: search", none};
        QTest::newRow("a unit's own bad input counts as failed")
            << QList<int>{kFakeUsage} << -1 << 4 << QList<int>{2} << QStringList{"cannot read the image"};
        // The 400 ms time-out ends the hanging unit through SIGINT; the other unit is unaffected.
        QTest::newRow("time-out, the unit stops at SIGINT")
            << QList<int>{kFakeHangBeforeProgramMode, kFakeOk} << 400 << 4 << QList<int>{4, 0}
            << QStringList{"timed out", none};
        QTest::newRow("a crash after program mode needs rewrite mode")
            << QList<int>{kFakeCrash, kFakeCrashInWrite} << -1 << 4 << QList<int>{4, 4}
            << QStringList{"the unit's process crashed", "the unit's process crashed"};
        // The deaf unit outlives the SIGINT and must be killed; 1500 ms leaves room for the kill
        // grace.
        QTest::newRow("time-out, a deaf unit is killed")
            << QList<int>{kFakeDeaf} << 1500 << 4 << QList<int>{4} << QStringList{"timed out"};
        // Another run of this PC held the gateway: counted apart, after a failure, before not found.
        QTest::newRow("busy is 5, before not found and NG")
            << QList<int>{kFakeNg, kFakeBusy, kFakeNotFound} << -1 << 5 << QList<int>{1, 5, 3}
            << QStringList{none, "the gateway 127.0.0.1:1013 is busy", "R/W not found"};
        // A crash (4) still outranks busy (5) in the fleet's code.
        QTest::newRow("a crash before busy") << QList<int>{kFakeBusy, kFakeCrash} << -1 << 4 << QList<int>{5, 4}
                                             << QStringList{"the gateway 127.0.0.1:1013 is busy", "the unit's process crashed"};
        // The lines for people escape what a unit passed on from its peer; the JSON keeps it.
        QTest::newRow("a unit's control characters escaped for people")
            << QList<int>{kFakeHostileError} << -1 << 4 << QList<int>{4} << QStringList{kHostileError};
    }

    // Runs the fleet with two jobs and --json, then checks stdout, the report, the summary and
    // stderr for each row.
    void outcomes()
    {
        QFETCH(QList<int>, ports);
        QFETCH(int, timeoutMs);
        QFETCH(int, fleetCode);
        QFETCH(QList<int>, unitCodes);
        QFETCH(QStringList, errors);
        QTemporaryDir dir;
        const QString targets = dir.filePath(QStringLiteral("targets"));
        const QString report = dir.filePath(QStringLiteral("report.json"));
        QVERIFY(writeFile(targets, targetsText(ports).toUtf8()));

        const FleetRun run = runFleet({"--targets", targets, "--report", report, "--json", "--jobs", "2"}, {}, timeoutMs);
        QCOMPARE(run.code, fleetCode);
        // One object per unit on stdout, and nothing else there.
        QCOMPARE(run.lines.size(), ports.size());
        // Exactly one newline per unit: no extra or blank lines on stdout.
        QCOMPARE(run.out.count('\n'), ports.size());

        // The report lists units in the targets file's order, whatever order they ended in.
        const QJsonArray units = readJson(report).value(QStringLiteral("units")).toArray();
        QCOMPARE(units.size(), ports.size());
        for (int i = 0; i < ports.size(); ++i) {
            const QJsonObject u = units.at(i).toObject();
            QCOMPARE(u.value(QStringLiteral("gateway")).toString(), QStringLiteral("127.0.0.1:%1").arg(ports[i]));
            QCOMPARE(u.value(QStringLiteral("telnetPort")).toInt(), ports[i] + 5000);
            QCOMPARE(u.value(QStringLiteral("exitCode")).toInt(), unitCodes[i]);
            QVERIFY2(u.value(QStringLiteral("error")).toString().startsWith(errors[i]),
                     qPrintable(u.value(QStringLiteral("error")).toString()));
            // The error must be null exactly when the row expects none.
            QCOMPARE(errors[i].isEmpty(), u.value(QStringLiteral("error")).isNull());
            // Every key of a unit's record, also in one the fleet made up for a unit that gave none.
            for (const char* key : {"advice", "allowed", "bootSpeed", "command", "current", "error", "exitCode",
                                    "failStage", "fastSearch", "found", "gateway", "imageCrc", "imageFile",
                                    "imageVersion", "interrupted", "model", "needsRewrite", "pagesWritten", "rewrite",
                                    "romVersionAfter", "romVersionBefore", "seconds", "speedFound", "telnetPort",
                                    "verdict", "line"})
                QVERIFY2(u.contains(QLatin1String(key)), key);
            // Its progress showed it in the boot loader before it died: the fleet says so for it.
            const int kind = 1000 + ports[i] % 100;
            // Only the units that died or were killed after boot-loader progress are flagged;
            // units that ended with their own object are not.
            QCOMPARE(u.value(QStringLiteral("needsRewrite")).toBool(), kind == kFakeCrashInWrite || kind == kFakeDeaf);
            // A timed-out unit has no verdict.
            if (errors[i] == QLatin1String("timed out"))
                QVERIFY(u.value(QStringLiteral("verdict")).isNull());
        }
        const QJsonObject summary = readJson(report).value(QStringLiteral("summary")).toObject();
        QCOMPARE(summary.value(QStringLiteral("exitCode")).toInt(), fleetCode);
        // The number of units whose port maps to kFakeBusy.
        const int busy = int(std::count_if(ports.cbegin(), ports.cend(), [](int p) { return 1000 + p % 100 == kFakeBusy; }));
        QCOMPARE(summary.value(QStringLiteral("busy")).toInt(), busy);
        // The stderr summary mentions ", N busy (" only when at least one unit was busy.
        QCOMPARE(run.err.contains(QStringLiteral(", %1 busy (").arg(busy).toUtf8()), busy > 0);
        // What people read (stderr, with --json) holds no control character.
        QVERIFY2(!run.err.contains('\x1b') && !run.err.contains('\x07'), run.err.constData());
        // Also checks that the CSV beside the report agrees with the JSON.
        verifyReportAgrees(report, int(ports.size()));
    }

    // Plain lines without a terminal: one per unit as it ends, then the summary.
    void plainOutput()
    {
        QTemporaryDir dir;
        const QString targets = dir.filePath(QStringLiteral("targets"));
        QVERIFY(writeFile(targets, targetsText({kFakeOk, kFakeNg, kFakeNotFound}).toUtf8()));
        // Without --json the lines are plain text; one job makes units end in the targets file's
        // order.
        const FleetRun run = runFleet({"--targets", targets, "--jobs", "1"});
        // Code 3: not found outranks NG.
        QCOMPARE(run.code, 3);
        const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'));
        // The first line names the command, the unit count and the number of jobs.
        QVERIFY2(lines.first().startsWith(QLatin1String("vx5update-cli fleet: updating 3 units, 1 at a time")),
                 run.out.constData());
        // Line index 2 is the NG unit's line (after the header and the OK unit's line): gateway,
        // NG, failStage 2, seconds with one decimal, exit 1.
        QVERIFY(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:1002 +NG +failStage 2 +\\d\\.\\d s +exit 1$"))
                    .match(lines.value(2))
                    .hasMatch());
        // The NG line is printed when the unit ends and again in the summary.
        QCOMPARE(lines.count(lines.value(2)), 2); // as it ended, and in the summary
        // The summary counts each outcome, including zero counts.
        QVERIFY2(run.out.contains("3 units: 1 OK, 0 CURRENT, 1 NG, 1 not found, 0 timed out/failed"), run.out.constData());
        QVERIFY(!run.out.contains('\x1b'));

        // A unit's error from its peer, in the unit's line and again in the summary: escaped.
        QVERIFY(writeFile(targets, targetsText({kFakeHostileError, kFakeBusy}).toUtf8()));
        const FleetRun hostile = runFleet({"--targets", targets, "--jobs", "1"});
        QCOMPARE(hostile.code, 4);
        QVERIFY2(!hostile.out.contains('\x1b') && !hostile.out.contains('\x07'), hostile.out.constData());
        // The escaped error appears exactly twice: in the unit's line and in the summary.
        QCOMPARE(hostile.out.count("\\x1b]0;P\\x07\\x1b[J from the peer"), 2);
        // A busy unit has no failStage, shown as "-", and two blanks separate the exit code from
        // its error.
        QVERIFY(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:1013 +busy +failStage - +\\d\\.\\d s +exit 5  the gateway"),
                                   QRegularExpression::MultilineOption)
                    .match(QString::fromUtf8(hostile.out))
                    .hasMatch());
        // The busy unit is counted apart from the failed one.
        QVERIFY2(hostile.out.contains("2 units: 0 OK, 0 CURRENT, 0 NG, 0 not found, 1 timed out/failed, 1 busy"),
                 hostile.out.constData());
    }

    // At most --jobs at once; every option reaches every unit.
    void jobsAndOptions()
    {
        QTemporaryDir dir;
        const QString targets = dir.filePath(QStringLiteral("targets"));
        const QString image = dir.filePath(QStringLiteral("fw.bin"));
        const QString logs = dir.filePath(QStringLiteral("logs/a"));
        // Five slow units whose ports all map to 1010; with two jobs at least two must overlap.
        const QList<int> ports{kFakeSlowOk, kFakeSlowOk + 100, kFakeSlowOk + 200, kFakeSlowOk + 300, kFakeSlowOk + 400};
        QString text;
        for (const int port : ports)
            text += QStringLiteral("127.0.0.1:%1 %2\n").arg(port).arg(port + 1);
        QVERIFY(writeFile(targets, text.toUtf8()));
        // An image the fleet accepts: it checks the size and the model once, before any unit.
        QByteArray imageData(int(vx5::flash::kImageSize), '\xff');
        imageData.replace(int(vx5::flash::kModelAddress - vx5::flash::kStart), 9, "M417     ");
        QVERIFY(writeFile(image, imageData));
        const FleetRun run =
            runFleet({"--targets", targets, "--jobs", "2", "--log-dir", logs, "--image", image, "--skip-current"}, {}, -1, true);
        QCOMPARE(run.code, 0);

        QList<QPair<qint64, int>> events; // (time, +1 start / -1 end)
        for (const int port : ports) {
            QFile f(QDir(logs).filePath(QStringLiteral("127.0.0.1_%1.log").arg(port)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 4);
            // The fleet adds "--record-as fleet" to every unit although the command line gave no
            // --record-as.
            QCOMPARE(lines[0], QStringLiteral("args update --gateway 127.0.0.1:%1 --telnet-port %2 --image %3 --skip-current "
                                              "--log %4 --json --progress --watch-parent --record-as fleet")
                                   .arg(port)
                                   .arg(port + 1)
                                   .arg(image, QDir(logs).filePath(QStringLiteral("127.0.0.1_%1.log").arg(port))));
            // Each unit's start time counts +1 and its end time -1.
            events << qMakePair(lines[1].section(QLatin1Char(' '), 1).toLongLong(), 1)
                   << qMakePair(lines[3].section(QLatin1Char(' '), 1).toLongLong(), -1);
            QCOMPARE(lines[2], QStringLiteral("sockets 0")); // the fleet's stop bridge stays its own
        }
        // Sorted by time, with an end before a start at the same millisecond, so one unit ending
        // as another starts is not counted as three at once.
        std::sort(events.begin(), events.end(), [](auto a, auto b) { return a.first < b.first || (a.first == b.first && a.second < b.second); });
        int running = 0;
        int most = 0;
        for (const auto& e : events) {
            running += e.second;
            most = qMax(most, running);
        }
        // Exactly two: never more than --jobs, and the 300 ms units do overlap.
        QCOMPARE(most, 2);
    }

    // Bad input stops the fleet with 2 before any unit starts.
    void badInput_data()
    {
        // Each row gives a targets text, extra arguments and a text the stderr must contain.
        QTest::addColumn<QString>("targetsText");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("message");
        const QString good = targetsText({kFakeOk});
        // Targets errors are prefixed with "targets: " and quote the offending line.
        QTest::newRow("bad line") << QStringLiteral("127.0.0.1:1001\n127.0.0.1:1002 5 6\n") << QStringList()
                                  << "targets: line 2: more than HOST[:PORT] [TELNETPORT]: 127.0.0.1:1002 5 6";
        QTest::newRow("jobs 0") << good << QStringList{"--jobs", "0"} << "--jobs must be 1..256";
        QTest::newRow("jobs not a number") << good << QStringList{"--jobs", "x"} << "--jobs must be";
        QTest::newRow("image missing") << good << QStringList{"--image", "/nonexistent/fw.bin"} << "cannot read the image file";
        QTest::newRow("--skip-current with --check") << good << QStringList{"--check", "--skip-current"}
                                            << "--skip-current belongs to an update";
        QTest::newRow("--boot-speed with --check") << good << QStringList{"--check", "--boot-speed", "115200"}
                                                   << "--boot-speed belongs to an update";
        // The boot speed must be 57600 or 115200.
        QTest::newRow("boot speed not offered") << good << QStringList{"--boot-speed", "38400"}
                                                << "--boot-speed wants 57600 or 115200, not '38400'";
        // REPORT is replaced by the temporary folder, so the path exists and only the .csv name is
        // at fault.
        QTest::newRow("report named .csv") << good << QStringList{"--report", "REPORT/r.csv"} << "overwritten by its own CSV";
        QTest::newRow("report folder missing") << good << QStringList{"--report", "/nonexistent/r.json"}
                                               << "cannot write the report";
        QTest::newRow("unknown option") << good << QStringList{"--jbos", "2"} << "Unknown option 'jbos'";
        QTest::newRow("stray argument") << good << QStringList{"10.0.0.1"} << "unexpected argument '10.0.0.1'";
        // The update's rule for its arguments holds here too.
        QTest::newRow("single-dash word") << good << QStringList{"-jobs", "2"} << "Unknown options: j, o, b, s";
        QTest::newRow("switch given twice") << good << QStringList{"--check", "--check"} << "--check is given twice";
        QTest::newRow("value given twice") << good << QStringList{"--jobs", "2", "--jobs", "3"} << "--jobs is given twice";
        // The value is not trimmed, so " 1 " is refused.
        QTest::newRow("jobs with blanks") << good << QStringList{"--jobs", " 1 "} << "--jobs must be 1..256";
    }

    void badInput()
    {
        QFETCH(QString, targetsText);
        QFETCH(QStringList, extra);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString targets = dir.filePath(QStringLiteral("targets"));
        const QString logs = dir.filePath(QStringLiteral("logs"));
        QVERIFY(writeFile(targets, targetsText.toUtf8()));
        // Puts the temporary folder's path in place of the REPORT placeholder.
        extra.replaceInStrings(QStringLiteral("REPORT"), dir.path());
        QStringList args{"--targets", targets};
        // A logs folder is given unless the row uses --check; it stays empty if no unit started.
        if (!extra.contains(QStringLiteral("--check")))
            args << QStringLiteral("--log-dir") << logs;
        const FleetRun run = runFleet(args + extra);
        // Every row ends with kExitUsage, nothing on stdout and no unit log.
        QCOMPARE(run.code, int(kExitUsage));
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QVERIFY(QDir(logs).entryList(QDir::Files).isEmpty()); // no unit ever started
    }

    // The first Ctrl+C starts nothing new and lets the running unit finish; the
    // units never started are recorded as such.
    void firstInterruptLetsRunningFinish()
    {
        QTemporaryDir dir;
        const QString targets = dir.filePath(QStringLiteral("targets"));
        const QString report = dir.filePath(QStringLiteral("report"));
        QVERIFY(writeFile(targets, targetsText({kFakeSlowOk, kFakeOk, kFakeOk + 100}).toUtf8()));
        // The callback interrupts at once: with one job only the first (slow) unit is running, and
        // the other two must never start.
        const FleetRun run = runFleet({"--targets", targets, "--jobs", "1", "--report", report},
                                      [](FleetRunner& runner) { runner.Interrupt(); });
        // The fleet's code is 4 although the unit that ran ended OK.
        QCOMPARE(run.code, 4);
        const QJsonObject doc = readJson(report);
        const QJsonArray units = doc.value(QStringLiteral("units")).toArray();
        QCOMPARE(units.at(0).toObject().value(QStringLiteral("verdict")).toString(), QStringLiteral("OK"));
        for (int i : {1, 2}) {
            QCOMPARE(units.at(i).toObject().value(QStringLiteral("error")).toString(), QStringLiteral("not started (interrupted)"));
            QVERIFY(units.at(i).toObject().value(QStringLiteral("verdict")).isNull());
        }
        const QJsonObject summary = doc.value(QStringLiteral("summary")).toObject();
        QCOMPARE(summary.value(QStringLiteral("ok")).toInt(), 1);
        QCOMPARE(summary.value(QStringLiteral("notStarted")).toInt(), 2);
        QVERIFY(summary.value(QStringLiteral("interrupted")).toBool());
        // With a report named without .json the CSV is still report.csv.
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("report.csv"))));
        // The plain summary counts the units that never started.
        QVERIFY2(run.out.contains(", 2 not started"), run.out.constData());
    }

    // A real SIGINT twice stops the running units at once; the one past program
    // mode says so itself, the deaf one is killed and its progress tells; the
    // summary names both for rewrite mode.
    void secondInterruptStopsRunning()
    {
        QTemporaryDir dir;
        const QString targets = dir.filePath(QStringLiteral("targets"));
        const QString report = dir.filePath(QStringLiteral("report.json"));
        QVERIFY(writeFile(targets, targetsText({kFakeHangBeforeProgramMode, kFakeHangInWrite, kFakeDeaf}).toUtf8()));
        // Three jobs start all three units together.
        const FleetRun run = runFleet({"--targets", targets, "--jobs", "3", "--report", report},
                                      [](FleetRunner& runner) {
                                          // Once each unit is where its case begins.
                                          auto* poll = new QTimer(&runner);
                                          QObject::connect(poll, &QTimer::timeout, &runner, [&runner, poll] {
                                              const QList<FleetUnit>& u = runner.Units();
                                              // Waits until unit 0 has printed any progress and
                                              // units 1 and 2 show the boot loader, so each is
                                              // inside its hanging case.
                                              if (!u[0].progress.Last() || !u[1].InBootLoader() || !u[2].InBootLoader())
                                                  return;
                                              poll->stop();
                                              ::kill(::getpid(), SIGINT);
                                              ::kill(::getpid(), SIGINT);
                                          });
                                          poll->start(10);
                                      },
                                      -1, true);
        QCOMPARE(run.code, 4);
        const QJsonObject doc = readJson(report);
        const QJsonArray units = doc.value(QStringLiteral("units")).toArray();
        // The unit's own account of how it stopped is kept; the one killed has the fleet's.
        const QStringList errors{"interrupted", "stopped in the boot loader", "interrupted"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(units.at(i).toObject().value(QStringLiteral("error")).toString(), errors[i]);
            // Every unit stopped this way exits kExitFailed.
            QCOMPARE(units.at(i).toObject().value(QStringLiteral("exitCode")).toInt(), int(kExitFailed));
        }
        QVERIFY(!units.at(0).toObject().value(QStringLiteral("needsRewrite")).toBool());
        QVERIFY(units.at(1).toObject().value(QStringLiteral("needsRewrite")).toBool());
        QVERIFY(units.at(2).toObject().value(QStringLiteral("needsRewrite")).toBool());
        // The summary lists the units needing rewrite mode in targets order.
        QCOMPARE(doc.value(QStringLiteral("summary")).toObject().value(QStringLiteral("needsRewrite")).toArray(),
                 (QJsonArray{"127.0.0.1:1008", "127.0.0.1:1009"}));
        QVERIFY2(run.out.contains("Needs rewrite mode (the R/W waits in its boot loader): 127.0.0.1:1008, 127.0.0.1:1009"),
                 run.out.constData());
    }

    // The real program against four simulators, one of them with an erase that
    // fails: three OK, one NG at the erase, exit 1, and a report that agrees
    // with itself.
    void fleetOfFourSimulators()
    {
        QTemporaryDir dir;
        // Four simulators, each with its own data and Telnet ports.
        vx5::test::SimProcess sims[4];
        QString text = QStringLiteral("# four simulated gateways\n");
        for (int i = 0; i < 4; ++i) {
            // The gateway starts at the R/W's speed, so the first search finds it at once.
            QStringList extra{"--gateway-speed", "38400"};
            // Only the third simulator fails the erase, so unit 2 is expected NG with failStage 2.
            if (i == 2)
                extra << QStringLiteral("--erase-error");
            QVERIFY2(sims[i].Start(vx5::test::SimProcess::InstantArgs() + extra), qPrintable(sims[i].Error()));
            text += QStringLiteral("127.0.0.1:%1 %2\n").arg(sims[i].DataPort()).arg(sims[i].TelnetPort());
        }
        const QString targets = dir.filePath(QStringLiteral("targets.txt"));
        const QString report = dir.filePath(QStringLiteral("report.json"));
        QVERIFY(writeFile(targets, text.toUtf8()));

        QProcess fleet;
        // The real program's fleet command with four jobs, a report and a logs folder.
        fleet.start(QStringLiteral(VX5_CLI_PATH), {"fleet", "--targets", targets, "--jobs", "4", "--report", report,
                                                   "--log-dir", dir.filePath(QStringLiteral("logs"))});
        // Allows up to 120 s for all four units.
        QVERIFY(fleet.waitForFinished(120000));
        const QByteArray out = fleet.readAllStandardOutput();
        // Exit 1: one NG and no worse outcome.
        QCOMPARE(fleet.exitCode(), int(kExitNg));
        QVERIFY2(out.contains("4 units: 3 OK, 0 CURRENT, 1 NG, 0 not found, 0 timed out/failed"), out.constData());

        const QJsonObject doc = readJson(report);
        const QJsonArray units = doc.value(QStringLiteral("units")).toArray();
        QCOMPARE(units.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QJsonObject u = units.at(i).toObject();
            QCOMPARE(u.value(QStringLiteral("gateway")).toString(), QStringLiteral("127.0.0.1:%1").arg(sims[i].DataPort()));
            QCOMPARE(u.value(QStringLiteral("verdict")).toString(), i == 2 ? QStringLiteral("NG") : QStringLiteral("OK"));
            QCOMPARE(u.value(QStringLiteral("exitCode")).toInt(), i == 2 ? 1 : 0);
            if (i == 2)
                QCOMPARE(u.value(QStringLiteral("failStage")).toInt(), 2);
            // Each unit wrote a non-empty log named after its gateway.
            QVERIFY(QFileInfo(dir.filePath(QStringLiteral("logs/127.0.0.1_%1.log").arg(sims[i].DataPort()))).size() > 0);
        }
        QCOMPARE(doc.value(QStringLiteral("summary")).toObject().value(QStringLiteral("exitCode")).toInt(), 1);
        verifyReportAgrees(report, 4);
        for (int i = 0; i < 4; ++i) {
            // Stop returns the simulator's summary; the NG unit wrote 0 pages, the others 480.
            const QString summary = sims[i].Stop();
            QVERIFY2(summary.contains(i == 2 ? QLatin1String("pages 0 ") : QLatin1String("pages 480 ")), qPrintable(summary));
        }
    }

    // What a unit said reaches the report as it said it: a log that lost lines
    // stays flagged, and a peer's control characters are escaped in the CSV
    // while the JSON keeps them exact.
    void unitRecordKeepsWhatMatters()
    {
        const QString hostile = QStringLiteral("\x1b]0;P\x07\x1b[J");
        // A record built from only four keys; every other field takes the record's default.
        UnitRecord r = UnitRecord::FromJson(QJsonObject{{"command", "update"}, {"model", hostile}, {"logIncomplete", true},
                                                        {"exitCode", 0}});
        // logIncomplete survives the JSON round trip, and the model keeps its control characters
        // exactly.
        QVERIFY(r.logIncomplete);
        QCOMPARE(r.model, hostile);
        QCOMPARE(r.ToJson().value(QStringLiteral("logIncomplete")).toBool(), true);
        QCOMPARE(r.ToJson().value(QStringLiteral("model")).toString(), hostile);
        const QString row = r.CsvRow();
        // The CSV row holds no raw ESC or BEL, only their \x escapes.
        QVERIFY2(!row.contains(QChar(0x1b)) && !row.contains(QChar(0x07)), qPrintable(row));
        QVERIFY2(row.contains(QStringLiteral("\\x1b]0;P\\x07\\x1b[J")), qPrintable(row));
        // Absent when the log is whole: the record's fixed keys stay as they were.
        r.logIncomplete = false;
        // With a whole log the key is left out of the JSON entirely.
        QVERIFY(!r.ToJson().contains(QStringLiteral("logIncomplete")));
    }

    // A bad line anywhere in the file: exit 2, and not one byte reaches a gateway.
    void badTargetsSendNothing()
    {
        QTemporaryDir dir;
        const QString transcript = dir.filePath(QStringLiteral("transcript.jsonl"));
        vx5::test::SimProcess sim;
        // The transcript records the simulator's events, so the test can show nothing connected.
        QVERIFY2(sim.Start(vx5::test::SimProcess::InstantArgs() + QStringList{"--transcript", transcript}), qPrintable(sim.Error()));
        const QString targets = dir.filePath(QStringLiteral("targets.txt"));
        // The second line has a third field "x", which makes the whole file bad.
        QVERIFY(writeFile(targets, QStringLiteral("127.0.0.1:%1 %2\n127.0.0.1:%3 %4 x\n")
                                       .arg(sim.DataPort())
                                       .arg(sim.TelnetPort())
                                       .arg(sim.DataPort() + 1)
                                       .arg(sim.TelnetPort() + 1)
                                       .toUtf8()));
        QProcess fleet;
        fleet.start(QStringLiteral(VX5_CLI_PATH), {"fleet", "--targets", targets});
        // Parsing stops the run before any unit, so 30 s is ample.
        QVERIFY(fleet.waitForFinished(30000));
        QCOMPARE(fleet.exitCode(), int(kExitUsage));
        QVERIFY(fleet.readAllStandardError().contains("line 2: more than HOST[:PORT] [TELNETPORT]"));
        sim.Stop();
        QFile f(transcript);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray events = f.readAll();
        // The simulator did start, yet no bridge or Telnet connection was opened: no byte reached
        // a gateway.
        QVERIFY(events.contains("\"ev\":\"start\""));
        QVERIFY2(!events.contains("bridge-open") && !events.contains("telnet-open"), events.constData());
    }
};

int main(int argc, char** argv)
{
    // Checked before QCoreApplication exists, so a unit run creates no application and runs no
    // tests.
    if (argc > 1 && qstrcmp(argv[1], kFakeSwitch) == 0)
        return fakeUnit(argc, argv);
    QCoreApplication app(argc, argv);
    TestCliFleet test;
    // Runs every test slot, passing the command line so QTest's own options apply.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cli_fleet.moc"
