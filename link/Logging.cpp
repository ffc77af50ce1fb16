/*
 * Defines the link's diagnostics category, shown from warnings upward by default.
 */
#include "link/Logging.h"

namespace vx5 {
Q_LOGGING_CATEGORY(lcLink, "vx5.link", QtWarningMsg)
} // namespace vx5
