// The vx5sim program around the simulator: command-line options and faults, the
// flash file across power cycles and restarts, the transcript, signals and summary.
#include "support/SimProcess.h"
#include "tst_sim_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

using namespace simtest;
using vx5sim::Config;
using vx5sim::Simulator;
using vx5::test::SimProcess;

namespace {

// One field of the configuration by name, for the option table.
QVariant field(const Config& c, const QString& name)
{
    static const QHash<QString, std::function<QVariant(const Config&)>> fields = {
        {"address", [](const Config& x) { return QVariant(x.address.toString()); }},
        {"dataPort", [](const Config& x) { return QVariant(int(x.dataPort)); }},
        {"telnetPort", [](const Config& x) { return QVariant(int(x.telnetPort)); }},
        {"gatewaySpeed", [](const Config& x) { return QVariant(x.gatewaySpeed); }},
        {"password", [](const Config& x) { return QVariant(x.password); }},
        {"telnetNegotiate", [](const Config& x) { return QVariant(x.telnetNegotiate); }},
        {"garble", [](const Config& x) { return QVariant(x.garble); }},
        {"rwSpeed", [](const Config& x) { return QVariant(x.rwSpeed); }},
        {"startInBootLoader", [](const Config& x) { return QVariant(x.startInBootLoader); }},
        {"accessCode", [](const Config& x) { return QVariant(x.accessCode); }},
        {"idCode", [](const Config& x) { return QVariant(x.idCode); }},
        {"flashFile", [](const Config& x) { return QVariant(x.flashFile); }},
        {"serialTiming", [](const Config& x) { return QVariant(x.serialTiming); }},
        {"eraseMs", [](const Config& x) { return QVariant(x.eraseMs); }},
        {"programMs", [](const Config& x) { return QVariant(x.programMs); }},
        {"transcriptFile", [](const Config& x) { return QVariant(x.transcriptFile); }},
        {"portsFile", [](const Config& x) { return QVariant(x.portsFile); }},
        {"rwSilent", [](const Config& x) { return QVariant(x.faults.rwSilent); }},
        {"noRomVersion", [](const Config& x) { return QVariant(x.faults.noRomVersion); }},
        {"modelName", [](const Config& x) { return QVariant(x.faults.modelName); }},
        {"accessRejected", [](const Config& x) { return QVariant(x.faults.accessRejected); }},
        {"idRejected", [](const Config& x) { return QVariant(x.faults.idRejected); }},
        {"eraseError", [](const Config& x) { return QVariant(x.faults.eraseError); }},
        {"programErrorPage", [](const Config& x) { return QVariant(x.faults.programErrorPage); }},
        {"neverReady", [](const Config& x) { return QVariant(x.faults.neverReady); }},
        {"crcWrong", [](const Config& x) { return QVariant(x.faults.crcWrong); }},
        {"statusThreeBytes", [](const Config& x) { return QVariant(x.faults.statusThreeBytes); }},
        {"wrongBaudEcho", [](const Config& x) { return QVariant(x.faults.wrongBaudEcho); }},
        {"dropAtPage", [](const Config& x) { return QVariant(x.faults.dropAtPage); }},
        {"telnetNoPasswordPrompt", [](const Config& x) { return QVariant(x.faults.telnetNoPasswordPrompt); }},
        {"telnetBannerWithP", [](const Config& x) { return QVariant(x.faults.telnetBannerWithP); }},
        {"telnetNoPrompt", [](const Config& x) { return QVariant(x.faults.telnetNoPrompt); }},
        {"passwordRejected", [](const Config& x) { return QVariant(x.faults.passwordRejected); }},
        {"speedRejected", [](const Config& x) { return QVariant(x.faults.speedRejected); }},
        {"saveRejected", [](const Config& x) { return QVariant(x.faults.saveRejected); }},
    };
    const auto it = fields.find(name);
    // An unknown name returns a text that equals no row value, so a misspelled field name fails
    // the comparison instead of passing.
    return it == fields.end() ? QVariant(QStringLiteral("no such field")) : (*it)(c);
}

} // namespace

class TestSimProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        Config c;
        // An empty argument list must succeed and leave every field at its default.
        QVERIFY(vx5sim::parseArgs({}, c));
        QCOMPARE(c.address, QHostAddress(QStringLiteral("127.0.0.1")));
        QCOMPARE(int(c.dataPort), 9004);
        QCOMPARE(int(c.telnetPort), 23);
        QCOMPARE(c.gatewaySpeed, 9600);
        QCOMPARE(c.rwSpeed, 38400);
        QCOMPARE(c.password, QStringLiteral("gwa"));
        QCOMPARE(c.accessCode, QStringLiteral("417050815"));
        QCOMPARE(c.idCode, QStringLiteral("VX5M417"));
        QCOMPARE(c.eraseMs, 1500);
        QCOMPARE(c.programMs, 6);
        QCOMPARE(c.faults.programErrorPage, -1);
        QCOMPARE(c.faults.dropAtPage, -1);
        QVERIFY(!c.startInBootLoader && !c.serialTiming && !c.garble && !c.telnetNegotiate);
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        // A row names its arguments, the field to read back through field(), and the value that
        // field must then hold.
        auto row = [](const char* tag, QStringList args, const char* name, QVariant v) {
            QTest::newRow(tag) << args << QString::fromLatin1(name) << v;
        };
        row("address", {"--address", "192.168.0.1"}, "address", QString("192.168.0.1"));
        // localhost is stored as the loopback address 127.0.0.1.
        row("localhost", {"--address", "localhost"}, "address", QString("127.0.0.1"));
        row("data port", {"--data-port", "10777"}, "dataPort", 10777);
        row("telnet port", {"--telnet-port", "2323"}, "telnetPort", 2323);
        // Port 0 is accepted; testConfig uses it to ask for any free port.
        row("any port", {"--telnet-port", "0"}, "telnetPort", 0);
        row("gateway speed", {"--gateway-speed", "115200"}, "gatewaySpeed", 115200);
        row("password", {"--password", "abc"}, "password", QString("abc"));
        row("negotiate", {"--telnet-negotiate"}, "telnetNegotiate", true);
        row("garble", {"--garble"}, "garble", true);
        row("rw speed", {"--rw-speed", "19200"}, "rwSpeed", 19200);
        row("boot loader", {"--boot-loader"}, "startInBootLoader", true);
        row("access code", {"--access-code", "123456789"}, "accessCode", QString("123456789"));
        row("id code", {"--id-code", "ABCDEFG"}, "idCode", QString("ABCDEFG"));
        row("flash", {"--flash", "/tmp/f.bin"}, "flashFile", QString("/tmp/f.bin"));
        row("serial timing", {"--serial-timing"}, "serialTiming", true);
        row("erase ms", {"--erase-ms", "0"}, "eraseMs", 0);
        row("program ms", {"--program-ms", "12"}, "programMs", 12);
        row("transcript", {"--transcript", "t.jsonl"}, "transcriptFile", QString("t.jsonl"));
        row("ports file", {"--ports-file", "p.json"}, "portsFile", QString("p.json"));
        row("rw silent", {"--rw-silent"}, "rwSilent", true);
        row("no rom version", {"--no-rom-version"}, "noRomVersion", true);
        // --wrong-model takes no value and sets a nine-character text. --model stores its text as
        // given, unpadded at this stage.
        row("wrong model", {"--wrong-model"}, "modelName", QString("M999     "));
        row("model text", {"--model", "M418"}, "modelName", QString("M418"));
        row("access rejected", {"--access-rejected"}, "accessRejected", true);
        row("id rejected", {"--id-rejected"}, "idRejected", true);
        row("erase error", {"--erase-error"}, "eraseError", true);
        // Page numbers parse as hex with 0x or as decimal: 0x150 and 336 are the same page.
        row("program error page hex", {"--program-error-page", "0x150"}, "programErrorPage", 0x150);
        row("program error page decimal", {"--program-error-page", "336"}, "programErrorPage", 336);
        row("never ready", {"--never-ready"}, "neverReady", true);
        row("crc wrong", {"--crc-wrong"}, "crcWrong", true);
        row("status three bytes", {"--status-three-bytes"}, "statusThreeBytes", true);
        row("wrong baud echo", {"--wrong-baud-echo"}, "wrongBaudEcho", true);
        row("drop at page", {"--drop-at-page", "0x80"}, "dropAtPage", 0x80);
        row("no password prompt", {"--telnet-no-password-prompt"}, "telnetNoPasswordPrompt", true);
        row("banner with P", {"--telnet-banner-with-p"}, "telnetBannerWithP", true);
        row("no prompt", {"--telnet-no-prompt"}, "telnetNoPrompt", true);
        row("password rejected", {"--password-rejected"}, "passwordRejected", true);
        row("speed rejected", {"--speed-rejected"}, "speedRejected", true);
        row("save rejected", {"--save-rejected"}, "saveRejected", true);
        // The option=value form parses like the two-argument form.
        row("value with =", {"--data-port=1234"}, "dataPort", 1234);
    }

    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        Config c;
        // Not the default, so that "localhost" shows it was read, not left alone.
        c.address = QHostAddress(QStringLiteral("10.9.8.7"));
        QString error;
        // If a valid row is refused, parseArgs' own message is shown.
        QVERIFY2(vx5sim::parseArgs(args, c, &error), qPrintable(error));
        // field() picks out the one field this row is about.
        QCOMPARE(field(c, name), value);
    }

    void badOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentions");
        // Every row must be refused, with an error naming the offending option or argument.
        QTest::newRow("unknown") << QStringList{"--frobnicate"} << "frobnicate";
        QTest::newRow("positional") << QStringList{"extra"} << "extra";
        // A host name other than localhost is refused, unlike the "localhost" row.
        QTest::newRow("address") << QStringList{"--address", "example.org"} << "address";
        QTest::newRow("port range") << QStringList{"--data-port", "70000"} << "data-port";
        QTest::newRow("port text") << QStringList{"--telnet-port", "twenty"} << "telnet-port";
        // 14400 and 57600 are refused, while 115200 for the gateway and 19200 for the R/W pass in
        // options_data.
        QTest::newRow("gateway speed") << QStringList{"--gateway-speed", "14400"} << "gateway-speed";
        QTest::newRow("rw speed 57600") << QStringList{"--rw-speed", "57600"} << "rw-speed";
        // Nine digits pass, as in options_data; five digits, or a letter among nine characters,
        // fail.
        QTest::newRow("access code short") << QStringList{"--access-code", "12345"} << "access-code";
        QTest::newRow("access code letters") << QStringList{"--access-code", "12345678x"} << "access-code";
        // "VX5" fails, while the seven-character "ABCDEFG" passes.
        QTest::newRow("id code length") << QStringList{"--id-code", "VX5"} << "id-code";
        QTest::newRow("negative ms") << QStringList{"--erase-ms", "-1"} << "erase-ms";
        QTest::newRow("page text") << QStringList{"--drop-at-page", "page"} << "drop-at-page";
        // An option that needs a value fails when it ends the list.
        QTest::newRow("missing value") << QStringList{"--flash"} << "flash";
    }

    void badOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mentions);
        Config c;
        // A non-default port, so the last check can see that the failing parse wrote nothing.
        c.dataPort = 4711;
        QString error;
        QVERIFY(!vx5sim::parseArgs(args, c, &error));
        QVERIFY2(error.contains(mentions), qPrintable(error));
        QCOMPARE(int(c.dataPort), 4711); // untouched on failure
    }

    // The flash and its write state survive the simulator's end: a failed write comes
    // back in the boot loader at 9600 bps.
    void flashFile()
    {
        // Each Simulator lives in its own block, so it ends and saves the flash file before the
        // next one reads it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("flash.bin"));
        Config c = testConfig();
        c.flashFile = path;
        // Starts in the boot loader, which matches the 9600 gateway of testConfig, so the write
        // can begin at once.
        c.startInBootLoader = true;
        QByteArray written;
        {
            Simulator sim(c);
            QVERIFY(sim.start());
            QCOMPARE(sim.flash(), Simulator::defaultFlash()); // no file yet
            Client pc;
            QVERIFY(pc.connectTo(sim.dataPort()));
            // The ID, then A7 D0, then one page of 256 bytes of 0x5A at page 0x100. pageCommand
            // puts the page's low byte first.
            pc.send(idCommand() + hex("A7D0") + pageCommand(0x100, QByteArray(256, char(0x5A))));
            // program() expects the same status pair at this point, and 80 00 once the ID is
            // forgotten.
            QCOMPARE(pc.exchange(hex("70"), 2), hex("800C"));
            written = sim.flash();
            // The page leaves the write unfinished, and the file must carry that state over.
            QVERIFY(sim.writeIncomplete());
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Ending the simulator saved the flash exactly as it stood.
        QCOMPARE(f.readAll(), written);
        {
            c.startInBootLoader = false;
            Simulator sim(c);
            QVERIFY(sim.start());
            QCOMPARE(sim.flash(), written);
            // Asked to start normally, it returns to the boot loader at 9600, because the saved
            // write was unfinished.
            QCOMPARE(sim.rwState(), Simulator::RwState::BootLoader);
            QCOMPARE(sim.rwSpeed(), 9600);
            Client pc;
            QVERIFY(pc.connectTo(sim.dataPort()));
            pc.send(idCommand());
            QCOMPARE(pc.exchange(hex("9D"), 1).size(), 1); // restart: the write counts as finished
        }
        {
            Simulator sim(c);
            QVERIFY(sim.start());
            // The restart above marked the write finished, so this start is the normal firmware at
            // 38400.
            QCOMPARE(sim.rwState(), Simulator::RwState::Normal);
            QCOMPARE(sim.rwSpeed(), 38400);
        }
        // Started in the boot loader and ended without a write: still a failed write.
        c.flashFile = dir.filePath(QStringLiteral("waiting.bin"));
        c.startInBootLoader = true;
        {
            Simulator sim(c);
            QVERIFY(sim.start());
        }
        c.startInBootLoader = false;
        {
            Simulator sim(c);
            QVERIFY(sim.start());
            // No file existed, so the default image was saved and read back.
            QCOMPARE(sim.flash(), Simulator::defaultFlash());
            QCOMPARE(sim.rwState(), Simulator::RwState::BootLoader);
        }
        // A file of the wrong size is refused.
        QFile bad(dir.filePath(QStringLiteral("bad.bin")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(1000, 'x'));
        bad.close();
        c.flashFile = bad.fileName();
        // Not in a block: the refused simulator lives until the end of the test.
        Simulator sim(c);
        QString error;
        QVERIFY(!sim.start(&error));
        // The error names the wrong size it found, 1000.
        QVERIFY2(error.contains(QLatin1String("1000")), qPrintable(error));
    }

    // Every transcript line is a JSON object with time, event, gateway speed and R/W state.
    void transcript()
    {
        QTemporaryDir dir;
        Config c = testConfig();
        c.transcriptFile = dir.filePath(QStringLiteral("t.jsonl"));
        // 38400 matches the R/W for the program-mode request; the speed drops to 9600 afterwards
        // for the boot loader.
        c.gatewaySpeed = 38400;
        {
            Simulator sim(c);
            QVERIFY(sim.start());
            Client pc;
            QVERIFY(pc.connectTo(sim.dataPort()));
            QCOMPARE(pc.exchange(programModeRequest(), 7).size(), 7);
            sim.setGatewaySpeed(9600);
            // Boot loader traffic after the handover, so the boot loader's events also reach the
            // transcript.
            pc.send(hex("B0") + zeros(16) + idCommand() + hex("A7D0") + pageCommand(0x40, QByteArray(256, 'A')) + hex("9F"));
            // At least four reply bytes show the boot loader handled part of this before the power
            // cycle.
            QVERIFY(pc.waitFor(4));
            // The power cycle, and then the end of the block stopping the simulator, add the last
            // two expected events.
            sim.powerCycle();
        }
        QFile f(c.transcriptFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList events;
        double last = -1;
        // Splitting on newlines leaves an empty piece after the last line, which the loop skips.
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.isEmpty())
                continue;
            QJsonParseError err{};
            const QJsonObject o = QJsonDocument::fromJson(line, &err).object();
            QVERIFY2(err.error == QJsonParseError::NoError, line.constData());
            for (const char* key : {"t", "ev", "gw", "rw", "rwBps"})
                QVERIFY2(o.contains(QLatin1String(key)), line.constData());
            // Times never go backwards from one line to the next.
            QVERIFY(o.value(QLatin1String("t")).toDouble() >= last);
            last = o.value(QLatin1String("t")).toDouble();
            events << o.value(QLatin1String("ev")).toString();
        }
        // Each event must appear at least once; the order is not checked.
        for (const char* ev : {"start", "bridge-open", "pc", "rw", "frame", "program-mode", "rw-state", "gateway-speed",
                               "sync", "id", "erase", "page", "crc", "power-cycle", "stop"})
            QVERIFY2(events.contains(QLatin1String(ev)), ev);
    }

    // The program: binds, answers, power-cycles on SIGUSR1, and on SIGTERM saves and
    // prints one summary line.
    void program()
    {
        QTemporaryDir dir;
        const QString flashPath = dir.filePath(QStringLiteral("f.bin"));
        // SimProcess runs the built program as a separate process.
        SimProcess sim;
        // The boot-loader start lets the first exchange talk to the boot loader directly.
        QVERIFY2(sim.Start(SimProcess::InstantArgs() + QStringList{"--boot-loader", "--flash", flashPath}),
                 qPrintable(sim.Error()));
        // The start line on stderr says what the ports file says.
        QVERIFY(sim.WaitForStderr("\n"));
        // The start line must name the same data and Telnet ports that SimProcess reports.
        QVERIFY2(sim.Stderr().startsWith(QStringLiteral("vx5sim: data bridge 127.0.0.1:%1, Telnet 127.0.0.1:%2, ")
                                             .arg(sim.DataPort())
                                             .arg(sim.TelnetPort())
                                             .toLatin1()),
                 sim.Stderr().constData());
        Client pc;
        QVERIFY(pc.connectTo(sim.DataPort()));
        QCOMPARE(pc.exchange(hex("B0"), 1), hex("B0"));
        pc.send(idCommand() + hex("A7D0"));
        QCOMPARE(pc.exchange(hex("70"), 2), hex("800C"));
        // The stderr line confirms the power cycle was handled before the next status query is
        // sent.
        QVERIFY(sim.PowerCycle());
        QVERIFY(sim.WaitForStderr("power cycle"));
        QCOMPARE(pc.exchange(hex("70"), 2), hex("8000")); // ID forgotten, still the boot loader
        // Stop ends the process and returns the summary it printed.
        const QString out = sim.Stop();
        QCOMPARE(sim.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.Process().exitCode(), 0);
        // The summary is a single line: no newline inside what Stop returns.
        QVERIFY2(!out.contains(QLatin1Char('\n')), qPrintable(out));
        // The counts must show the one power cycle above and one erase during this session.
        QVERIFY2(out.startsWith(QLatin1String("vx5sim: ")) && out.contains(QLatin1String("power cycles 1"))
                     && out.contains(QLatin1String("erases 1")),
                 qPrintable(out));
        // The flash was saved at full size on stop, although no file existed at start.
        QCOMPARE(QFileInfo(flashPath).size(), qint64(Simulator::kFlashSize));
    }

    // --ports-file: one JSON object, whole, naming the ports the servers really
    // listen on; a file that cannot be written stops the start.
    void programPortsFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ports.json"));
        QProcess p;
        // Started with plain QProcess, so only the ports file tells this test where the servers
        // listen.
        p.start(SimProcess::BuiltProgram(), SimProcess::InstantArgs() + QStringList{"--ports-file", path});
        QVERIFY(p.waitForStarted());
        p.setReadChannel(QProcess::StandardError);
        // The first output on stderr means the file is already complete.
        QVERIFY(p.waitForReadyRead(5000)); // the start line comes after the file
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // One line: the whole object, then a single newline, with no partial object.
        QVERIFY2(text.endsWith("}\n") && text.count('\n') == 1, text.constData());
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        QCOMPARE(o.value(QStringLiteral("address")).toString(), QStringLiteral("127.0.0.1"));
        // pid must be the process's own id.
        QCOMPARE(o.value(QStringLiteral("pid")).toInteger(), p.processId());
        for (const char* key : {"dataPort", "telnetPort"}) {
            Client c;
            const int port = o.value(QLatin1String(key)).toInt();
            // Each port must be nonzero and accept a connection, so the file reports ports that
            // are really listening.
            QVERIFY2(port > 0 && c.connectTo(quint16(port)), key);
        }
        // terminate ends the program the same way the summary path in program() does, through its
        // stop handling.
        p.terminate();
        QVERIFY(p.waitForFinished(5000));

        QProcess bad;
        bad.start(SimProcess::BuiltProgram(),
                  SimProcess::InstantArgs() + QStringList{"--ports-file", dir.filePath(QStringLiteral("no/such/dir/p.json"))});
        QVERIFY(bad.waitForFinished(5000));
        // Exit code 1 for a failed start, against 2 for a bad option in programBadOption.
        QCOMPARE(bad.exitCode(), 1);
        QVERIFY(bad.readAllStandardError().contains("ports file"));
    }

    void programBadOption()
    {
        const QString exe = SimProcess::BuiltProgram();
        // Fails with a clear message, rather than a timeout, when the program is not built.
        QVERIFY2(QFileInfo(exe).isExecutable(), qPrintable(exe + QStringLiteral(" is not built")));
        QProcess p;
        p.start(exe, {"--gateway-speed", "1"});
        QVERIFY(p.waitForFinished(5000));
        // A refused option exits with code 2 and names the option on stderr.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("gateway-speed"));
    }

    // --help and --version answer on stdout and exit 0 without starting the servers,
    // even next to options that would fail; the manual page is generated from them.
    void programInfo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("pattern");
        const QString help = QStringLiteral("^Usage: \\S*vx5sim \\[options\\]\\n[\\s\\S]*--flash <file>[\\s\\S]*--version");
        // Exactly one line: the program name, three dotted numbers and a newline.
        const QString version = QStringLiteral("^vx5sim \\d+\\.\\d+\\.\\d+\\n$");
        QTest::newRow("--help") << QStringList{"--help"} << help;
        QTest::newRow("-h") << QStringList{"-h"} << help;
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("-v") << QStringList{"-v"} << version;
        // --version wins over an invalid --gateway-speed given before it.
        QTest::newRow("--version with a bad option") << QStringList{"--gateway-speed", "1", "--version"} << version;
    }

    void programInfo()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, pattern);
        const QString exe = SimProcess::BuiltProgram();
        QVERIFY2(QFileInfo(exe).isExecutable(), qPrintable(exe + QStringLiteral(" is not built")));
        QProcess p;
        p.start(exe, args);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(QRegularExpression(pattern).match(out).hasMatch(), qPrintable(out));
        // Nothing goes to stderr, so no start line is printed for these options.
        QCOMPARE(p.readAllStandardError(), QByteArray());
    }
};

// Runs the tests under a QCoreApplication, whose event loop QProcess, the sockets and waitUntil
// rely on.
QTEST_GUILESS_MAIN(TestSimProgram)
#include "tst_sim_program.moc"
