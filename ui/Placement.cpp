// Centring on the screen rather than over the owner, as the dialogs' layouts ask.
#include "ui/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vx5 {

void CenterOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void ResizeKeepingCentre(QWidget* window, const QSize& size)
{
    const QSize old = window->size();
    if (old == size)
        return;
    window->setFixedSize(size);
    window->move(window->pos() + QPoint((old.width() - size.width()) / 2, (old.height() - size.height()) / 2));
}

} // namespace vx5
