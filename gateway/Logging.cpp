/*
 * Defines the gateway logging category; by default only warnings and worse are shown.
 */
#include "gateway/Logging.h"

namespace vx5 {
Q_LOGGING_CATEGORY(lcGateway, "vx5.gateway", QtWarningMsg)
} // namespace vx5
