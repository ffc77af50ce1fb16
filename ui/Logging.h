// Developer diagnostics of the widgets (off by default); never the operator's log.
#pragma once

#include <QLoggingCategory>

namespace vx5 {
Q_DECLARE_LOGGING_CATEGORY(lcUi)
}
