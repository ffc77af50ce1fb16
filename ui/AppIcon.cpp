// Pictures drawn with QPainter: a chip for the program, a chip with a down arrow
// (firmware going in) for the update button.
#include "ui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vx5 {

namespace {
// Every picture is painted at this size; QIcon scales it for other sizes.
constexpr int kBaseSize = 64;

// Draws four 6-pixel pins on each side, centred at (i + 0.5) / 4 of the side: for the 40-pixel
// body at 12 they sit at 17, 27, 37 and 47. The body is drawn afterwards with the same pen, so it
// covers the pins' inner ends and gets an outline.
void DrawChip(QPainter& p, const QRectF& body)
{
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
    const int pins = 4;
    for (int i = 0; i < pins; ++i) {
        const qreal y = body.top() + body.height() * (i + 0.5) / pins;
        const qreal x = body.left() + body.width() * (i + 0.5) / pins;
        p.drawLine(QPointF(body.left() - 6, y), QPointF(body.left(), y));
        p.drawLine(QPointF(body.right(), y), QPointF(body.right() + 6, y));
        p.drawLine(QPointF(x, body.top() - 6), QPointF(x, body.top()));
        p.drawLine(QPointF(x, body.bottom()), QPointF(x, body.bottom() + 6));
    }
    p.setBrush(QColor(0x24, 0x4a, 0x8c));
    p.drawRoundedRect(body, 4, 4);
}

QPixmap Paint(bool arrow)
{
    QPixmap pm(kBaseSize, kBaseSize);
    // The transparent fill lets the background show around the chip.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    DrawChip(p, QRectF(12, 12, 40, 40));
    if (arrow) {
        QPainterPath a;
        a.moveTo(26, 16);
        a.lineTo(38, 16);
        a.lineTo(38, 32);
        a.lineTo(46, 32);
        a.lineTo(32, 48);
        a.lineTo(18, 32);
        a.lineTo(26, 32);
        a.closeSubpath();
        p.setPen(QPen(QColor(0x10, 0x50, 0x10), 1.5));
        p.setBrush(QColor(0x4c, 0xd0, 0x4c));
        p.drawPath(a);
    } else {
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(14);
        f.setBold(true);
        p.setFont(f);
        // The text uses the body's own rectangle so it is centred on the chip.
        p.drawText(QRectF(12, 12, 40, 40), Qt::AlignCenter, QStringLiteral("VX5"));
    }
    return pm;
}
} // namespace

QIcon AppIcon()
{
    return QIcon(Paint(false));
}

QIcon UpdateButtonIcon()
{
    return QIcon(Paint(true));
}

// Three chips in a row under one arrow: many units at once.
QIcon BatchButtonIcon()
{
    QPixmap pm(kBaseSize, kBaseSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is laid out on a 128-unit grid and halved. The chips at x 8, 48 and 88, 28
    // wide, land at 4, 24 and 44, 14 wide, and the 3-unit pen draws 1.5 pixels.
    p.scale(0.5, 0.5);
    for (int i = 0; i < 3; ++i)
        DrawChip(p, QRectF(8 + 40 * i, 64, 28, 28));
    QPainterPath a;
    a.moveTo(50, 8);
    a.lineTo(78, 8);
    a.lineTo(78, 30);
    a.lineTo(96, 30);
    a.lineTo(64, 56);
    a.lineTo(32, 30);
    a.lineTo(50, 30);
    a.closeSubpath();
    p.setPen(QPen(QColor(0x10, 0x50, 0x10), 3));
    p.setBrush(QColor(0x4c, 0xd0, 0x4c));
    p.drawPath(a);
    return QIcon(pm);
}

} // namespace vx5
