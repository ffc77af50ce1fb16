/*
 * Defines the discovery log category; messages below warning stay off unless enabled.
 */
#include "discovery/Logging.h"

namespace vx5 {
Q_LOGGING_CATEGORY(lcDiscovery, "vx5.discovery", QtWarningMsg)
} // namespace vx5
