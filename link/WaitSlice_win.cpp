#include "link/WaitSlice.h"

#include <algorithm>

namespace vx5 {

namespace {
constexpr int kSliceMs = 2;
} // namespace

int WaitSliceMs(int ms)
{
    // Under Wine, bytes that arrive while the loop blocks often do not end the
    // block: the reply to a status poll was seen some 14 ms late, and each of
    // the 480 pages lost a timer tick (a serial-timed update took 68 s instead
    // of 37 s). Short blocks bound that loss; the waits stay blocking, a few
    // hundred wake-ups a second at most.
    return std::min(ms, kSliceMs);
}

} // namespace vx5
