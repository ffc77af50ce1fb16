/*
 * Defines the engine log category; messages below warning stay off unless enabled.
 */
#include "engine/Logging.h"

namespace vx5 {
Q_LOGGING_CATEGORY(lcEngine, "vx5.engine", QtWarningMsg)
} // namespace vx5
