#include "link/WaitSlice.h"

namespace vx5 {

int WaitSliceMs(int ms)
{
    // The event loop wakes the moment a socket has bytes: one block serves.
    return ms;
}

} // namespace vx5
