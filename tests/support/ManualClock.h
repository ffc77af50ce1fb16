// A clock for tests: time moves only as the waits pass through it, much faster
// than real time, while real events (loopback sockets) are still delivered.
#pragma once

#include "link/Clock.h"

namespace vx5::test {

class ManualClock final : public Clock {
public:
    // realBlockMs: the longest real block per poll, so loopback peers get a turn.
    explicit ManualClock(quint32 start = 0, int realBlockMs = 2);

    quint32 GetTickCount() override { return now_; }
    void Pump() override;
    void WaitEvents(int ms) override;
    void Sleep(int ms) override;
    void SetSecondTick(std::function<void()> handler) override { onSecond_ = std::move(handler); }

    // Moves time on, firing the second tick at every whole second crossed.
    void Advance(quint32 ms);
    quint32 Now() const { return now_; }

private:
    void realWait(int ms);
    quint32 now_;
    quint64 untilSecond_ = 1000;
    int realBlockMs_;
    QTimer wake_;
    std::function<void()> onSecond_;
};

} // namespace vx5::test
