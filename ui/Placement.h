// Window placement shared by the dialogs.
#pragma once

#include <Qt>

class QSize;
class QWidget;

namespace vx5 {

// A dialog border: caption and close box, nothing to minimise or maximise.
inline constexpr Qt::WindowFlags kDialogBorder =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Centres a window on the screen it will appear on (the primary one before it is shown).
void CenterOnScreen(QWidget* window);

// Gives a window a new fixed size about its present centre, so a centred
// dialog stays centred when its texts make it grow or shrink.
void ResizeKeepingCentre(QWidget* window, const QSize& size);

} // namespace vx5
