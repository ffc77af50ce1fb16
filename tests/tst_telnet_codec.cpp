// The Telnet codec alone: what a gateway's bytes become (data for the session,
// answers on the wire) and what the tool's data become on the wire. The answers
// are those the tool has always given; peers may rely on every one of them.
#include <QtTest>

#include "gateway/TelnetCodec.h"

using vx5::TelnetCodec;

namespace {

struct Recorder : TelnetCodec::Sink {
    void TelnetData(const unsigned char* d, std::size_t n) override
    {
        data.append(reinterpret_cast<const char*>(d), static_cast<qsizetype>(n));
    }
    void TelnetOutput(const unsigned char* d, std::size_t n) override
    {
        wire.append(reinterpret_cast<const char*>(d), static_cast<qsizetype>(n));
    }
    QByteArray data;
    QByteArray wire;
};

void receive(TelnetCodec& codec, const QByteArray& bytes)
{
    codec.Receive(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

QByteArray bytes(const char* s, int n) { return QByteArray(s, n); }

const QByteArray kTerminalTypeIs = bytes("\xFF\xFA\x18\x00" "dumb\xFF\xF0", 10);

} // namespace

class TestTelnetCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void receive_data();
    void receive();
    void longSubnegotiationIsCut_data();
    void longSubnegotiationIsCut();
    void resetForgetsTheConnection();
    void send_data();
    void send();
};

void TestTelnetCodec::receive_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks"); // as the reads bring them
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("answers");

    using L = QList<QByteArray>;
    QTest::newRow("plain data") << L{"PASSWORD:"} << QByteArray("PASSWORD:") << QByteArray();
    // No line-end translation: CR NUL and CR LF arrive as they were sent.
    QTest::newRow("CR NUL, CR LF untouched") << L{bytes("a\r\0b\r\n", 6)} << bytes("a\r\0b\r\n", 6) << QByteArray();
    QTest::newRow("doubled 255 is one data byte") << L{"P\xFF\xFFQ"} << QByteArray("P\xFFQ") << QByteArray();
    QTest::newRow("doubled 255 over two reads") << L{"P\xFF", "\xFFQ"} << QByteArray("P\xFFQ") << QByteArray();
    QTest::newRow("commands taken out") << L{"a\xFF\xF1" "b\xFF\xF9" "c\xFF\xF0" "d\xFF" "Ae"} << QByteArray("abcde")
                                        << QByteArray();

    // The peer's options: every offer declined, each time it is made.
    QTest::newRow("WILL declined") << L{"\xFF\xFB\x01"} << QByteArray() << QByteArray("\xFF\xFE\x01");
    QTest::newRow("WILL declined again") << L{"\xFF\xFB\x01\xFF\xFB\x01"} << QByteArray()
                                         << QByteArray("\xFF\xFE\x01\xFF\xFE\x01");
    QTest::newRow("WILL TERMINAL-TYPE declined") << L{"\xFF\xFB\x18"} << QByteArray() << QByteArray("\xFF\xFE\x18");
    QTest::newRow("WONT, DONT unanswered") << L{"\xFF\xFC\x01\xFF\xFE\x03x"} << QByteArray("x") << QByteArray();
    // Ours: only the terminal type is agreed to, and only when it would change.
    QTest::newRow("DO refused, each time") << L{"\xFF\xFD\x03\xFF\xFD\x03"} << QByteArray()
                                           << QByteArray("\xFF\xFC\x03\xFF\xFC\x03");
    QTest::newRow("DO TERMINAL-TYPE agreed once") << L{"\xFF\xFD\x18\xFF\xFD\x18"} << QByteArray()
                                                  << QByteArray("\xFF\xFB\x18");
    QTest::newRow("DONT TERMINAL-TYPE while off") << L{"\xFF\xFE\x18"} << QByteArray() << QByteArray();
    QTest::newRow("TERMINAL-TYPE on, off, on") << L{"\xFF\xFD\x18\xFF\xFE\x18\xFF\xFE\x18\xFF\xFD\x18"} << QByteArray()
                                               << QByteArray("\xFF\xFB\x18\xFF\xFC\x18\xFF\xFB\x18");
    QTest::newRow("negotiation over three reads") << L{"a\xFF", "\xFB", "\x05" "b"} << QByteArray("ab")
                                                  << QByteArray("\xFF\xFE\x05");

    // Subnegotiations are read past; the terminal type is told whenever asked.
    QTest::newRow("SB TERMINAL-TYPE SEND") << L{"\xFF\xFA\x18\x01\xFF\xF0P"} << QByteArray("P") << kTerminalTypeIs;
    QTest::newRow("SB SEND with more bytes, over reads") << L{"\xFF\xFA", "\x18\x01z", "z\xFF", "\xF0P"}
                                                        << QByteArray("P") << kTerminalTypeIs;
    QTest::newRow("SB TERMINAL-TYPE IS") << L{bytes("\xFF\xFA\x18\x00xterm\xFF\xF0P", 12)} << QByteArray("P") << QByteArray();
    QTest::newRow("SB TERMINAL-TYPE empty") << L{"\xFF\xFA\x18\xFF\xF0P"} << QByteArray("P") << QByteArray();
    QTest::newRow("SB of another option") << L{"a\xFF\xFA\x03" "bc\xFF\xFF\xFB\x01\xFF\xF0" "d"} << QByteArray("ad")
                                          << QByteArray();
    // COMPRESS2's start marker too: the option was declined, so what follows is
    // read as plain Telnet, never inflated.
    QTest::newRow("SB COMPRESS2") << L{"\xFF\xFA\x56\xFF\xF0PASS"} << QByteArray("PASS") << QByteArray();
    // IAC and anything but SE ends the subnegotiation, and is a command itself.
    QTest::newRow("SB ended by WILL") << L{"\xFF\xFA\x03" "b\xFF\xFB\x01" "c"} << QByteArray("c")
                                      << QByteArray("\xFF\xFE\x01");
    QTest::newRow("SB SEND ended by NOP") << L{"\xFF\xFA\x18\x01\xFF\xF1" "c"} << QByteArray("c") << kTerminalTypeIs;
    // ...except after a well-formed environment subnegotiation: there the byte
    // after IAC is dropped and the next one is the command.
    QTest::newRow("SB ENVIRON IS ended early") << L{bytes("\xFF\xFA\x24\x00\xFF\x9AUVW", 9)} << QByteArray("VW")
                                               << QByteArray();
    QTest::newRow("SB NEW-ENVIRON ended early, over reads")
        << L{bytes("\xFF\xFA\x27\x01\x00X\xFF", 7), "\x9A", "\xFB\x01Z"} << QByteArray("Z")
        << QByteArray("\xFF\xFE\x01");
    QTest::newRow("SB ENVIRON malformed ended early") << L{bytes("\xFF\xFA\x24\x00Q\xFF\x9AUV", 9)} << QByteArray("UV")
                                                      << QByteArray();
    QTest::newRow("SB ENVIRON ending in ESC ended early") << L{bytes("\xFF\xFA\x24\x00\x00\x02\xFF\x9AUV", 10)}
                                                          << QByteArray("UV") << QByteArray();
    QTest::newRow("SB ENVIRON closed properly") << L{bytes("\xFF\xFA\x24\x00\xFF\xF0UV", 8)} << QByteArray("UV")
                                                << QByteArray();
}

void TestTelnetCodec::receive()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, answers);

    Recorder r;
    TelnetCodec codec(r);
    for (const QByteArray& c : chunks)
        ::receive(codec, c);
    QCOMPARE(r.data.toHex(' '), data.toHex(' '));
    QCOMPARE(r.wire.toHex(' '), answers.toHex(' '));
}

void TestTelnetCodec::longSubnegotiationIsCut_data()
{
    QTest::addColumn<int>("length"); // bytes of the subnegotiation after its option
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("answers");
    const int limit = int(TelnetCodec::kSubnegotiationLimit);
    QTest::newRow("at the limit: SEND answered") << limit << QByteArray("P") << kTerminalTypeIs;
    // The byte past the limit is dropped and the rest is data again: IAC SE a
    // command alone, left out.
    QTest::newRow("one past: cut") << limit + 1 << QByteArray("P") << QByteArray();
    QTest::newRow("far past: the rest is data") << limit + 3 << QByteArray("xxP") << QByteArray();
}

void TestTelnetCodec::longSubnegotiationIsCut()
{
    QFETCH(int, length);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, answers);

    // SB TERMINAL-TYPE SEND padded, with one escaped 255 inside (counted once).
    QByteArray in = bytes("\xFF\xFA\x18\x01\xFF\xFF", 6) + QByteArray(length - 2, 'x');
    in += "\xFF\xF0P";
    Recorder r;
    TelnetCodec codec(r);
    ::receive(codec, in);
    QCOMPARE(r.data.toHex(' '), data.toHex(' '));
    QCOMPARE(r.wire.toHex(' '), answers.toHex(' '));
}

void TestTelnetCodec::resetForgetsTheConnection()
{
    Recorder r;
    TelnetCodec codec(r);
    ::receive(codec, "\xFF\xFD\x18");
    ::receive(codec, "\xFF\xFA\x18\x01"); // the subnegotiation never ends on this connection
    codec.Reset();
    ::receive(codec, "\xFF\xFD\x18" "P");
    QCOMPARE(r.wire.toHex(' '), QByteArray("\xFF\xFB\x18\xFF\xFB\x18").toHex(' '));
    QCOMPARE(r.data, QByteArray("P"));

    // A command cut off by the reset does not swallow the next connection's first byte.
    r.data.clear();
    ::receive(codec, "\xFF");
    codec.Reset();
    ::receive(codec, "A");
    QCOMPARE(r.data, QByteArray("A"));
}

void TestTelnetCodec::send_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("text") << QByteArray("bps=16\r\n") << QByteArray("bps=16\r\n");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("255 doubled") << QByteArray("\xFF") << QByteArray("\xFF\xFF");
    QTest::newRow("255s among text") << QByteArray("a\xFF" "b\xFF\xFF") << QByteArray("a\xFF\xFF" "b\xFF\xFF\xFF\xFF");
    QTest::newRow("other commands' bytes as they are") << QByteArray("\xFB\xFD\xF0\x00", 4)
                                                       << QByteArray("\xFB\xFD\xF0\x00", 4);
}

void TestTelnetCodec::send()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    Recorder r;
    TelnetCodec codec(r);
    codec.Send(reinterpret_cast<const unsigned char*>(data.constData()), static_cast<std::size_t>(data.size()));
    QCOMPARE(r.wire.toHex(' '), wire.toHex(' '));
    QVERIFY(r.data.isEmpty());
}

QTEST_GUILESS_MAIN(TestTelnetCodec)
#include "tst_telnet_codec.moc"
