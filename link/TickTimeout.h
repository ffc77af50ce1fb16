// The single millisecond time-out of the main window: one start value shared by
// every wait, so waits never nest.
#pragma once

#include <QtGlobal>

namespace vx5 {

class Clock;

class MainTick {
public:
    explicit MainTick(Clock& clock) : clock_(clock) {}

    // mode 0: start, returns 1 (ms ignored). mode 1: 1 once ms have passed since the
    // last start, on the unsigned 32-bit tick difference. Any other mode: 0, no change.
    int TickTimeout(int mode, quint32 ms);

    quint32 TickStart() const { return tickStart_; }

private:
    Clock& clock_;
    quint32 tickStart_ = 0;
};

} // namespace vx5
