// Time and event pumping for every wait of the tool. The waits ask the clock for
// ticks and pauses instead of the OS, so tests can replace it and run long
// time-outs without waiting for them.
#pragma once

#include <QtGlobal>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace vx5 {

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since some start; unsigned 32-bit, wraps after 2^32 ms.
    virtual quint32 GetTickCount() = 0;

    // One pass of the message pump: delivers what is pending, never blocks.
    virtual void Pump() = 0;

    // Where a wait loop polls: blocks until an event is delivered or ms pass,
    // whichever comes first. Received bytes end it at once, so an idle wait costs
    // no CPU and an answer is seen without delay.
    virtual void WaitEvents(int ms) = 0;

    // A pause of the full duration (protocol pacing). Events keep flowing.
    virtual void Sleep(int ms) = 0;

    // The main window's one-second tick (Timer1). One handler; replaces the previous.
    virtual void SetSecondTick(std::function<void()> handler) = 0;
};

// Wall clock and the real event loop.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    quint32 GetTickCount() override;
    void Pump() override;
    void WaitEvents(int ms) override;
    void Sleep(int ms) override;
    void SetSecondTick(std::function<void()> handler) override;

private:
    QElapsedTimer elapsed_;
    QTimer wake_;
    QTimer second_;
    std::function<void()> onSecond_;
};

// The pause of every poll loop: each pass blocks for events up to this long
// (waking at once when bytes arrive), and a loop that has no pause of its own
// still blocks this long so that an idle wait never burns a core.
constexpr int kPollMs = 10;

} // namespace vx5
