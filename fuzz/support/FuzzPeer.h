// What the engine targets share: the input cut into chunks, the gateway's end of a
// loopback TCP connection, and a clock that hands the next chunk over at every
// pump, wait and sleep. The input so decides what arrives and when; time moves
// only as the waits pass, as with the tests' ManualClock, which it wraps.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/HeadlessOperator.h"
#include "link/Clock.h"
#include "link/ConnParams.h"
#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "support/ManualClock.h"

namespace vx5::fuzz {

// The application object every target needs for its sockets (once per process).
void InitApp(int* argc, char*** argv);

// Delivers what is pending (socket reads, queued calls) until nothing is left.
void Settle();

// The operator of the engine targets: silent, unless VX5_FUZZ_LOG is set in the
// environment, when every line goes to stderr (to read what the tool made of a
// reproducer).
class FuzzOperator : public HeadlessOperator {
public:
    FuzzOperator();
    void LogLine(const QString& text) override;

private:
    bool print_ = false;
};

// The input as chunks: [length][length bytes]...; a chunk cut short by the end of
// the input is delivered as far as it goes.
class Chunks {
public:
    Chunks(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return pos_ >= size_; }
    QByteArray Next();

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The gateway's side: a server on 127.0.0.1 whose newest connection plays the
// peer. What the tool sends it is read and dropped.
class Peer : public QObject {
public:
    Peer();
    ~Peer() override;

    quint16 Port() const { return server_.serverPort(); }
    bool Connected() const;
    // Writes the bytes to the newest connection, then settles so that the tool's
    // socket has taken them in before it looks.
    void Send(const QByteArray& bytes);
    // Frees the connections that have ended (never from inside their signals).
    void Collect();

private:
    void onNewConnection();

    QTcpServer server_;
    QPointer<QTcpSocket> current_;
    QList<QTcpSocket*> old_;
};

// The clock of the engine under test. Every Pump, WaitEvents and Sleep first hands
// the next chunk to the peer (only while the peer is connected, so that no chunk
// is lost to a connection not yet accepted). Once the chunks are used up the peer
// is silent for good: each wait then moves time on by at least kIdleStepMs, so
// that a time-out costs a few passes instead of hundreds.
class FeedClock final : public Clock {
public:
    static constexpr int kIdleStepMs = 250;

    explicit FeedClock(Peer& peer) : peer_(peer) { Restart(nullptr); }

    // Time back to 0, a new chunk source (may be null: nothing to deliver).
    void Restart(Chunks* chunks);

    quint32 GetTickCount() override { return inner_->GetTickCount(); }
    void Pump() override;
    void WaitEvents(int ms) override;
    void Sleep(int ms) override;
    void SetSecondTick(std::function<void()> handler) override;

private:
    void feed();
    int step(int ms) const;

    Peer& peer_;
    Chunks* chunks_ = nullptr;
    std::unique_ptr<test::ManualClock> inner_;
    std::function<void()> onSecond_;
};

// What every engine target builds once per process (sockets and the application
// object are too dear to make per input): the peer, the clock, the tick, the
// operator and the link, pointed at the peer. A target adds its own parts on top.
struct Rig {
    Rig();

    Peer peer;
    FeedClock clock{peer};
    MainTick tick{clock};
    FuzzOperator op;
    LinkState linkState;
    SocketLink link{clock, tick, op, linkState};
};

// One input's run on the rig, the one reset of every engine target. The start puts
// back what an earlier input may have left: the ended connections freed, time at
// 0 with no second tick, no reopen hook, and (Link::Connected) the link connected
// with its ring empty, as every command finds it; then the input's chunks go to
// the clock. The end (the destructor, after the target's own per-input objects
// are gone) takes the chunks, the second tick and the reopen hook away again and
// lets whatever is pending settle, so nothing of this input reaches the next.
class OneInput {
public:
    enum class Link { Connected, Unused };
    OneInput(Rig& rig, Link link, Chunks* chunks);
    ~OneInput();
    OneInput(const OneInput&) = delete;
    OneInput& operator=(const OneInput&) = delete;

private:
    Rig& rig_;
};

} // namespace vx5::fuzz
