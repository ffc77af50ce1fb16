// How long one block of the event loop may last on this system.
#pragma once

namespace vx5 {

// The longest single block for events within a wait of ms milliseconds. A wait
// may end early (every caller loops on its own condition), never late.
int WaitSliceMs(int ms);

} // namespace vx5
