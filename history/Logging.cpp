/*
 * Defines the history's diagnostics category, shown from warnings upward by default.
 */
#include "history/Logging.h"

namespace vx5 {
Q_LOGGING_CATEGORY(lcHistory, "vx5.history", QtWarningMsg)
} // namespace vx5
