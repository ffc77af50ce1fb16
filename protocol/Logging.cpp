/*
 * Defines the protocol log category; its debug and info messages stay off unless enabled.
 */
#include "protocol/Logging.h"

namespace vx5 {
Q_LOGGING_CATEGORY(lcProtocol, "vx5.protocol", QtWarningMsg)
} // namespace vx5
