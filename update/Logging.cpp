/*
 * Defines lcUpdate; its qCDebug lines stay off unless logging rules enable them.
 */
#include "update/Logging.h"

namespace vx5 {
Q_LOGGING_CATEGORY(lcUpdate, "vx5.update", QtWarningMsg)
} // namespace vx5
