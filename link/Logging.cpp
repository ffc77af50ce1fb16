// The engine's logging categories.
#include "link/Logging.h"

namespace vx5 {
Q_LOGGING_CATEGORY(lcLink, "vx5.link", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSecrets, "vx5.secrets", QtWarningMsg)
Q_LOGGING_CATEGORY(lcProtocol, "vx5.protocol", QtWarningMsg)
Q_LOGGING_CATEGORY(lcGateway, "vx5.gateway", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpdate, "vx5.update", QtWarningMsg)
} // namespace vx5
