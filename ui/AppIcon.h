// The program's icon and the tool button's picture, drawn in code.
#pragma once

#include <QIcon>

namespace vx5 {

QIcon AppIcon();
QIcon UpdateButtonIcon();
// The batch window's tool button.
QIcon BatchButtonIcon();

} // namespace vx5
