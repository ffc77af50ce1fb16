// The simulated gateway's Telnet command interface: banner and prompt, line echo,
// line endings, speed codes, save and exit, faults, option negotiation.
#include "tst_sim_support.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>

using namespace simtest;
using vx5sim::Simulator;

namespace {
using Tweak = std::function<void(vx5sim::Config&)>;
// The three bytes IAC DO TERMINAL-TYPE from the Telnet standard; negotiation() requires the
// greeting to begin with them when negotiation is on.
const QByteArray kIacDoTtype("\xFF\xFD\x18", 3);
} // namespace

// Each test builds its own simulator through run(), and cleanup() destroys it after every test
// function and data row, so ports and sessions never carry over from one row to the next.
class TestSimTelnet : public QObject {
    Q_OBJECT

private:
    // Owned here and replaced by each run(); cleanup() and transcript() end it.
    std::unique_ptr<Simulator> sim;
    // One temporary directory for the whole object; every run writes its transcript under the same
    // name in it, so transcript() reads what the current simulator wrote.
    QTemporaryDir dir;

    void run(const Tweak& tweak = {})
    {
        // The previous simulator goes first, so its listener and its open transcript file are
        // released before the new one starts.
        sim.reset();
        vx5sim::Config c = testConfig();
        // Set before the tweak, so a tweak could still move it; transcript() reads this same path.
        c.transcriptFile = dir.filePath(QStringLiteral("t.jsonl"));
        if (tweak)
            tweak(c);
        sim = std::make_unique<Simulator>(c);
        QString error;
        // A failed start fails the current test, with the simulator's error text as the message.
        QVERIFY2(sim->start(&error), qPrintable(error));
    }

    // Connects and waits for the greeting to end in "PASSWORD:" (or for quiet).
    QByteArray greet(Client& t)
    {
        // A marker text instead of a greeting makes any comparison with it fail rather than wait.
        if (!t.connectTo(sim->telnetPort()))
            return "no connection";
        // Polls for up to 1000 ms; a missing prompt is not a failure here, callers check what
        // comes back.
        waitUntil([&] {
            t.pump();
            return t.received.endsWith("PASSWORD:");
        }, 1000);
        // Waiting kQuietMs more collects any bytes after the prompt, so they are not mixed into
        // the next exchange.
        QTest::qWait(kQuietMs);
        return t.take();
    }

    // One line as the tool sends it, and everything that comes back.
    QByteArray line(Client& t, const QByteArray& text, const QByteArray& ending, int expected)
    {
        // The count must be the answer's exact length: "bps=16" echoed (6) plus CR LF (2) plus
        // ">OK" (3) gives 11.
        return t.exchange(text + ending, expected);
    }

    // Stops the simulator first so the file is complete; no session can be served after this call.
    // An unreadable file gives an empty string, so contains() checks fail.
    QString transcript()
    {
        sim->stop();
        QFile f(dir.filePath(QStringLiteral("t.jsonl")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }

private Q_SLOTS:
    void cleanup() { sim.reset(); }

    // The first P the tool finds must begin "PASSWORD:".
    void greeting()
    {
        run();
        Client t;
        const QByteArray g = greet(t);
        QVERIFY(g.endsWith("PASSWORD:"));
        // The two indexes match only when no 'P' comes before the prompt.
        QCOMPARE(g.indexOf('P'), g.indexOf("PASSWORD:"));
        QVERIFY(!g.startsWith(char(0xFF))); // no Telnet command unless asked for
    }

    // Every row must give the same answers in dialogue(), so each ending, including the trailing
    // LF after CR LF and the NUL after CR, has to end exactly one line and never add an empty one.
    void dialogue_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("CR LF LF (before any Telnet command)") << QByteArray("\r\n\n");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("CR NUL") << QByteArray("\r\0", 2);
        QTest::newRow("lone LF") << QByteArray("\n");
        QTest::newRow("lone CR") << QByteArray("\r");
    }

    // After a line of n characters (CR LF counted) the answer's '>' is at index n.
    void dialogue()
    {
        QFETCH(QByteArray, ending);
        run();
        Client t;
        greet(t);
        QSignalSpy speed(sim.get(), &Simulator::speedChanged);
        // Three asterisks and CR LF, 5 bytes, with no prompt after them.
        QCOMPARE(line(t, "gwa", ending, 5), QByteArray("***\r\n")); // the password is not echoed back
        // An empty line gets CR LF and '>', so the '>' sits at index 0 + 2.
        QCOMPARE(line(t, "", ending, 3), QByteArray("\r\n>"));
        // Code 16 maps to 19200, as in speedCodes_data.
        QCOMPARE(line(t, "bps=16", ending, 11), QByteArray("bps=16\r\n>OK"));
        QCOMPARE(sim->gatewaySpeed(), 19200);
        // One accepted code gives exactly one speedChanged signal.
        QCOMPARE(speed.size(), 1);
        // "save" gives 4 + 2 + 3 = 9 bytes.
        QCOMPARE(line(t, "save", ending, 9), QByteArray("save\r\n>OK"));
        // exit echoes its line with no prompt, and the simulator then closes the connection.
        QCOMPARE(line(t, "exit", ending, 6), QByteArray("exit\r\n"));
        QVERIFY(t.waitClosed());
        // Every line is recorded in order, including the password and the empty one, without its
        // ending bytes.
        QCOMPARE(sim->telnetLines(), (QStringList{"gwa", "", "bps=16", "save", "exit"}));
    }

    // The tool sends one character per write.
    void characterByCharacter()
    {
        run();
        Client t;
        greet(t);
        // Three lines, each ended CR LF LF: the password, an empty line, then bps=18.
        for (char c : QByteArray("gwa\r\n\n\r\n\nbps=18\r\n\n")) {
            if (c == 0)
                break;
            t.send(QByteArray(1, c));
            // A 1 ms pause between writes lets each byte arrive in a read of its own, so endings
            // are split across reads.
            QTest::qWait(1);
        }
        // 5 for the password answer, 3 for the empty line, 11 for bps=18: 19 bytes in all.
        QVERIFY(t.waitFor(5 + 3 + 11));
        QVERIFY(t.expectExactly(19));
        QCOMPARE(t.take(), QByteArray("***\r\n\r\n>bps=18\r\n>OK"));
        // Code 18 maps to 57600.
        QCOMPARE(sim->gatewaySpeed(), 57600);
    }

    // Only codes 15 to 19 are accepted; out-of-range, non-numeric, empty, int-limit and
    // overflowing values, and any other command, are answered >NG.
    void speedCodes_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("speed");
        QTest::newRow("15") << QByteArray("bps=15") << QByteArray(">OK") << 9600;
        QTest::newRow("16") << QByteArray("bps=16") << QByteArray(">OK") << 19200;
        QTest::newRow("17") << QByteArray("bps=17") << QByteArray(">OK") << 38400;
        QTest::newRow("18") << QByteArray("bps=18") << QByteArray(">OK") << 57600;
        QTest::newRow("19") << QByteArray("bps=19") << QByteArray(">OK") << 115200;
        QTest::newRow("14 unknown") << QByteArray("bps=14") << QByteArray(">NG") << 38400;
        QTest::newRow("20 unknown") << QByteArray("bps=20") << QByteArray(">NG") << 38400;
        QTest::newRow("not a number") << QByteArray("bps=x") << QByteArray(">NG") << 38400;
        QTest::newRow("no number") << QByteArray("bps=") << QByteArray(">NG") << 38400;
        QTest::newRow("INT_MIN") << QByteArray("bps=-2147483648") << QByteArray(">NG") << 38400;
        QTest::newRow("INT_MAX") << QByteArray("bps=2147483647") << QByteArray(">NG") << 38400;
        QTest::newRow("beyond int") << QByteArray("bps=99999999999") << QByteArray(">NG") << 38400;
        QTest::newRow("other command") << QByteArray("reboot") << QByteArray(">NG") << 38400;
    }

    void speedCodes()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(int, speed);
        // Starting at 38400 means every >NG row must leave exactly 38400.
        run([](vx5sim::Config& c) { c.gatewaySpeed = 38400; });
        Client t;
        greet(t);
        // Logs in; that answer is not checked here.
        line(t, "gwa", "\r\n", 5);
        // Echo, CR LF, then the answer, e.g. "bps=15\r\n>OK" is 11 bytes.
        const QByteArray expected = command + "\r\n" + answer;
        QCOMPARE(line(t, command, "\r\n", int(expected.size())), expected);
        QCOMPARE(sim->gatewaySpeed(), speed);
    }

    // One fault per row: 0 drops only the bare '>' after an empty line, 1 answers the speed
    // command >NG, 2 answers save >NG while the speed change still applies.
    void faults_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("afterEmpty");
        QTest::addColumn<QByteArray>("afterSpeed");
        QTest::addColumn<QByteArray>("afterSave");
        QTest::addColumn<int>("speed");
        QTest::newRow("no prompt") << 0 << QByteArray("\r\n") << QByteArray("bps=17\r\n>OK") << QByteArray("save\r\n>OK") << 38400;
        QTest::newRow("speed rejected") << 1 << QByteArray("\r\n>") << QByteArray("bps=17\r\n>NG") << QByteArray("save\r\n>OK") << 9600;
        QTest::newRow("save rejected") << 2 << QByteArray("\r\n>") << QByteArray("bps=17\r\n>OK") << QByteArray("save\r\n>NG") << 38400;
    }

    void faults()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, afterEmpty);
        QFETCH(QByteArray, afterSpeed);
        QFETCH(QByteArray, afterSave);
        QFETCH(int, speed);
        // Taking which by reference is sound because run() calls the tweak before it returns.
        run([&](vx5sim::Config& c) {
            c.faults.telnetNoPrompt = which == 0;
            c.faults.speedRejected = which == 1;
            c.faults.saveRejected = which == 2;
        });
        Client t;
        greet(t);
        // CR LF LF, the ending used before any Telnet command.
        line(t, "gwa", "\r\n\n", 5);
        QCOMPARE(line(t, "", "\r\n\n", int(afterEmpty.size())), afterEmpty);
        QCOMPARE(line(t, "bps=17", "\r\n\n", int(afterSpeed.size())), afterSpeed);
        QCOMPARE(line(t, "save", "\r\n\n", int(afterSave.size())), afterSave);
        // 38400 shows that bps=17 took effect; 9600 is the speed the simulator starts with.
        QCOMPARE(sim->gatewaySpeed(), speed);
    }

    // which -1 turns no fault on; 0 rejects even the right password. The comparison is
    // case-sensitive, so GWA fails.
    void login_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("right") << -1 << QByteArray("gwa") << true;
        QTest::newRow("wrong") << -1 << QByteArray("gwb") << false;
        QTest::newRow("case matters") << -1 << QByteArray("GWA") << false;
        QTest::newRow("fault: rejected") << 0 << QByteArray("gwa") << false;
    }

    // A wrong password gets "Password error" and the gateway closes.
    void login()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, password);
        QFETCH(bool, loggedIn);
        run([&](vx5sim::Config& c) { c.faults.passwordRejected = which == 0; });
        Client t;
        greet(t);
        if (loggedIn) {
            // After a good password, commands are accepted at once.
            QCOMPARE(line(t, password, "\r\n\n", 5), QByteArray("***\r\n"));
            QCOMPARE(line(t, "bps=19", "\r\n\n", 11), QByteArray("bps=19\r\n>OK"));
            return;
        }
        // No answer length is known in advance, so the test waits for the close instead of using
        // line().
        t.send(password + "\r\n\n");
        QVERIFY(t.waitClosed());
        QCOMPARE(t.take(), QByteArray("***\r\nPassword error\r\n"));
        // A failed login applies nothing, so the starting 9600 remains.
        QCOMPARE(sim->gatewaySpeed(), 9600);
    }

    void greetingFaults_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("no PASSWORD:") << 0;
        QTest::newRow("a P before PASSWORD:") << 1;
    }

    void greetingFaults()
    {
        QFETCH(int, which);
        run([&](vx5sim::Config& c) {
            c.faults.telnetNoPasswordPrompt = which == 0;
            c.faults.telnetBannerWithP = which == 1;
        });
        Client t;
        QVERIFY(t.connectTo(sim->telnetPort()));
        // Row 0 has no prompt to wait for, so a fixed 100 ms collects whatever banner arrives.
        QTest::qWait(100);
        const QByteArray g = t.take();
        QVERIFY(!g.isEmpty());
        if (which == 0) {
            QVERIFY(!g.contains("PASSWORD:"));
        } else {
            QVERIFY(g.contains("PASSWORD:"));
            // A 'P' ahead of the prompt is what a search for the first P would take for the
            // prompt.
            QVERIFY(g.indexOf('P') < g.indexOf("PASSWORD:"));
        }
    }

    // With negotiation: IAC DO TERMINAL-TYPE first, the client's WILL gets SB SEND, and
    // its SB IS "dumb" is taken; other options are refused; a doubled 255 is one byte.
    void negotiation()
    {
        run([](vx5sim::Config& c) { c.telnetNegotiate = true; });
        Client t;
        QVERIFY(t.connectTo(sim->telnetPort()));
        waitUntil([&] {
            t.pump();
            return t.received.endsWith("PASSWORD:");
        }, 1000);
        const QByteArray g = t.take();
        // The P rule still holds for the text after the opening command.
        QVERIFY(g.startsWith(kIacDoTtype));
        QCOMPARE(g.indexOf('P'), g.indexOf("PASSWORD:"));
        // The client's WILL TERMINAL-TYPE is answered with IAC SB TERMINAL-TYPE SEND IAC SE, 6
        // bytes.
        QCOMPARE(t.exchange(QByteArray("\xFF\xFB\x18", 3), 6), QByteArray("\xFF\xFA\x18\x01\xFF\xF0", 6));
        // The answer split in the middle of the IAC sequences, the password right behind.
        t.sendSplit(QByteArray("\xFF\xFA\x18\x00" "dumb\xFF\xF0" "gwa\r\n", 15), {1, 4, 5});
        QVERIFY(t.waitFor(5));
        QCOMPARE(t.take(), QByteArray("***\r\n"));
        QCOMPARE(t.exchange(QByteArray("\xFF\xFD\x01", 3), 3), QByteArray("\xFF\xFC\x01", 3)); // DO ECHO -> WONT
        QCOMPARE(t.exchange(QByteArray("\xFF\xFB\x03", 3), 3), QByteArray("\xFF\xFE\x03", 3)); // WILL SGA -> DONT
        // WONT needs no reply, so zero bytes are expected.
        QCOMPARE(t.exchange(QByteArray("\xFF\xFC\x18", 3), 0), QByteArray());                  // WONT: no answer
        // After a Telnet command the tool ends its lines with CR LF.
        QCOMPARE(t.exchange("bps=17\r\n", 11), QByteArray("bps=17\r\n>OK"));
        // The doubled 255 is echoed as sent: 6 bytes of echo plus ">NG", since "ab" is no command.
        QCOMPARE(t.exchange(QByteArray("a\xFF\xFF" "b\r\n", 6), 9), QByteArray("a\xFF\xFF" "b\r\n>NG", 9));
        // The recorded line holds a single 255 byte, read as Latin-1.
        QCOMPARE(sim->telnetLines().last(), QString::fromLatin1("a\xFF" "b"));
        const QString tr = transcript();
        QVERIFY(tr.contains(QLatin1String("\"ev\":\"telnet-terminal-type\"")));
        QVERIFY(tr.contains(QLatin1String("\"type\":\"dumb\"")));
        QVERIFY(!tr.contains(QLatin1String("gwa"))); // the password stays out of the transcript
    }

    // Sessions beyond the limit are closed at once; the others go on.
    void sessionLimit()
    {
        run();
        std::vector<std::unique_ptr<Client>> open;
        // Sixteen greeted sessions fill the limit; the next connection is the one turned away.
        for (int i = 0; i < 16; ++i) {
            open.push_back(std::make_unique<Client>());
            greet(*open.back());
        }
        // Windows' sockets may report the reset before the connection itself, so the
        // client need not see itself connected; the simulator's record says it was
        // turned away.
        Client extra;
        extra.connectTo(sim->telnetPort());
        QVERIFY(extra.waitClosed());
        // A turned-away connection gets no banner at all.
        QCOMPARE(extra.take(), QByteArray());
        // The first session still logs in and works after the rejection.
        QCOMPARE(line(*open.front(), "gwa", "\r\n", 5), QByteArray("***\r\n"));
        QCOMPARE(line(*open.front(), "bps=19", "\r\n", 11), QByteArray("bps=19\r\n>OK"));
        // Only accepted connections are counted: 16, not 17.
        QCOMPARE(sim->counters().telnetConnections, qint64(16));
        // transcript() stops the simulator, so this check has to come last.
        QVERIFY(transcript().contains(QLatin1String("\"ev\":\"telnet-rejected\""))); // stops the simulator
    }

    // Several sessions at once, and junk of every kind, leave the interface working.
    void garbageAndSessions()
    {
        run([](vx5sim::Config& c) { c.telnetNegotiate = true; });
        // A fixed seed gives the same junk on every run, so a failure can be repeated.
        QRandomGenerator rng(23);
        for (int round = 0; round < 4; ++round) {
            Client junk;
            QVERIFY(junk.connectTo(sim->telnetPort()));
            // 20000 random bytes, which with negotiation on include stray IAC sequences of every
            // kind.
            QByteArray bytes(20000, 0);
            for (char& c : bytes)
                c = char(rng.bounded(256));
            // Long lines, unterminated subnegotiations, bare IACs.
            bytes.append(QByteArray(1000, 'x'));
            // IAC SB TERMINAL-TYPE is never closed with IAC SE, so the 5000 'y' bytes fall inside
            // an open subnegotiation.
            bytes.append("\xFF\xFA\x18", 3);
            bytes.append(QByteArray(5000, 'y'));
            junk.send(bytes);
            // 20 ms gives the simulator time to read each burst before the next round.
            QTest::qWait(20);
        }
        // Two real sessions after the junk; each logs in and sets a speed of its own.
        Client a, b;
        greet(a);
        greet(b);
        line(a, "gwa", "\r\n", 5);
        line(b, "gwa", "\r\n", 5);
        QCOMPARE(line(a, "bps=16", "\r\n", 11), QByteArray("bps=16\r\n>OK"));
        QCOMPARE(line(b, "bps=17", "\r\n", 11), QByteArray("bps=17\r\n>OK"));
        // The later command wins: b's bps=17 gives 38400.
        QCOMPARE(sim->gatewaySpeed(), 38400);
        // Four junk connections and the two real ones make at least 6.
        QVERIFY(sim->counters().telnetConnections >= 6);
    }
};

// Runs with no GUI application object; the moc include supplies the Q_OBJECT code for a class
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSimTelnet)
#include "tst_sim_telnet.moc"
