// Small fixtures for the simulator's own tests: a test configuration, a loopback
// TCP client that collects what comes back, and frame/command builders.
#pragma once

#include "sim/Simulator.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace simtest {

// Any free ports, instant erase and program.
inline vx5sim::Config testConfig()
{
    vx5sim::Config c;
    c.dataPort = 0;
    c.telnetPort = 0;
    c.eraseMs = 0;
    c.programMs = 0;
    return c;
}

// How long to listen for bytes that must not come. The simulator answers within one
// event-loop pass on loopback, so this is generous.
constexpr int kQuietMs = 50;
constexpr int kAnswerMs = 3000;

// Runs the event loop until cond holds or ms pass. Unlike QTest::qWaitFor it does
// not sleep between passes, so a loopback exchange costs well under a millisecond.
template <typename Cond>
bool waitUntil(Cond cond, int ms = kAnswerMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // the loop wakes at least this often to look at the clock
    wake.start(2);
    while (!cond()) {
        if (clock.elapsed() > ms)
            return cond();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class Client {
public:
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }))
            return false;
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); // no Nagle delay between commands
        return true;
    }
    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // Sends in pieces of the given sizes, letting the event loop run between them so
    // the peer reads them as separate segments.
    void sendSplit(const QByteArray& bytes, const QList<int>& sizes)
    {
        int at = 0;
        for (int n : sizes) {
            send(bytes.mid(at, n));
            at += n;
            QTest::qWait(3);
        }
        if (at < bytes.size())
            send(bytes.mid(at));
    }
    void pump() { received += socket.readAll(); }
    // Waits until at least n bytes have come since the last take().
    bool waitFor(int n, int ms = kAnswerMs)
    {
        return waitUntil([&] {
            pump();
            return received.size() >= n;
        }, ms);
    }
    // Waits for exactly n bytes: n come, and nothing more within kQuietMs.
    bool expectExactly(int n)
    {
        if (n > 0 && !waitFor(n))
            return false;
        QTest::qWait(kQuietMs);
        pump();
        return received.size() == n;
    }
    QByteArray take()
    {
        pump();
        QByteArray r = received;
        received.clear();
        return r;
    }
    // Sends, then returns what came back: the expected count as soon as it is there
    // (a longer reply shows, as it comes in the same segment), or, when nothing is
    // expected, whatever arrives within kQuietMs.
    QByteArray exchange(const QByteArray& bytes, int expected)
    {
        take();
        send(bytes);
        if (expected == 0)
            QTest::qWait(kQuietMs);
        else
            waitFor(expected);
        return take();
    }
    bool waitClosed(int ms = kAnswerMs)
    {
        return waitUntil([this] {
            pump();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, ms);
    }

    QTcpSocket socket;
    QByteArray received;
};

inline QByteArray frame(quint8 command, const QByteArray& data, quint8 address = 0x00)
{
    QByteArray f;
    f.append(char(0x02));
    f.append(char(address));
    f.append(char(command));
    f.append(char(data.size()));
    f.append(data);
    f.append(char(0x03));
    quint8 sum = 0;
    for (char c : f)
        sum = quint8(sum + quint8(c));
    f.append(char(sum));
    f.append(char(0x0D));
    return f;
}

inline QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

inline QByteArray romVersionRequest() { return hex("02004F02900003E60D"); }
inline QByteArray modelNameRequest() { return hex("02004F019303E80D"); }
inline QByteArray operationModeRequest() { return hex("02004E0700000008010000" "03630D"); }
inline QByteArray programModeRequest(const QByteArray& code = "417050815")
{
    return frame('N', char(0x9B) + code);
}

inline QByteArray idCommand(const QByteArray& id = "VX5M417")
{
    return hex("9EDFFF0007") + id;
}

inline QByteArray pageCommand(int page, const QByteArray& data)
{
    QByteArray c;
    c.append(char(0x41));
    c.append(char(page & 0xFF));
    c.append(char((page >> 8) & 0xFF));
    c.append(data);
    return c;
}

inline QByteArray zeros(int n) { return QByteArray(n, char(0x00)); }

} // namespace simtest
