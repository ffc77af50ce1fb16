// What each system's file gives the shared code of this library; not for users of it.
#pragma once

#include <QString>

namespace vx5::files::platform {

// Where a file not there yet would be: its folder's real path and its name, in a
// form two such places compare equal by (folded to one case where names are).
QString PlaceOf(const QString& path);

} // namespace vx5::files::platform
