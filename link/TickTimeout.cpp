#include "link/TickTimeout.h"

#include "link/Clock.h"

namespace vx5 {

int MainTick::TickTimeout(int mode, quint32 ms)
{
    switch (mode) {
    case 0:
        tickStart_ = clock_.GetTickCount();
        return 1;
    case 1: {
        // Unsigned difference: a wrap of the tick counter between start and test
        // still gives the true elapsed time.
        const quint32 elapsed = clock_.GetTickCount() - tickStart_;
        return elapsed >= ms ? 1 : 0;
    }
    default:
        return 0;
    }
}

} // namespace vx5
