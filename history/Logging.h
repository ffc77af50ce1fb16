// Developer diagnostics of the history (off below warnings by default; e.g.
// QT_LOGGING_RULES="vx5.*.debug=true"). Never the operator's log.
#pragma once

#include <QLoggingCategory>

namespace vx5 {
Q_DECLARE_LOGGING_CATEGORY(lcHistory)
} // namespace vx5
