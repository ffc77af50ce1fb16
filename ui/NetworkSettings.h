// Opens the system's network settings; a failure is ignored.
#pragma once

namespace vx5 {

void OpenNetworkSettings();

} // namespace vx5
