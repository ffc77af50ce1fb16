// Developer diagnostics of the engine, one category per subsystem (off below
// warnings by default; e.g. QT_LOGGING_RULES="vx5.*.debug=true"). Never the
// operator's log.
#pragma once

#include <QLoggingCategory>

namespace vx5 {
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcSecrets)
Q_DECLARE_LOGGING_CATEGORY(lcProtocol)
Q_DECLARE_LOGGING_CATEGORY(lcGateway)
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
} // namespace vx5
