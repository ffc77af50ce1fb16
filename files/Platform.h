// What each system's file gives the shared code of this library; not for users of it.
#pragma once

#include <QString>

namespace vx5::files::platform {

// A place (a folder's real path and a name) in the form two places compare equal
// by: folded to one case where the system's names are.
QString FoldPlace(const QString& place);

} // namespace vx5::files::platform
