// Window placement shared by the dialogs.
#pragma once

class QWidget;

namespace vx5 {

// Centres a window on the screen it will appear on (the primary one before it is shown).
void CenterOnScreen(QWidget* window);

} // namespace vx5
