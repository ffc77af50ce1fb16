// Developer diagnostics of the link (off below warnings by default; e.g.
// QT_LOGGING_RULES="vx5.*.debug=true"). Never the operator's log.
#pragma once

#include <QLoggingCategory>

namespace vx5 {
Q_DECLARE_LOGGING_CATEGORY(lcLink)
} // namespace vx5
