// Drawing of the bar gauge; the percentage text is inverted where the bar covers it.
#include "ui/CGauge.h"

#include <QPainter>

namespace vx5 {

namespace {
constexpr int kBorder = 1;
}

TCGauge::TCGauge(QWidget* parent) : QWidget(parent)
{
    BackColor = palette().color(QPalette::Button);
    // paintEvent fills every pixel of the widget itself, so Qt need not erase the background
    // before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCGauge::SetProgress(int percent)
{
    // SetProgress(150) shows 100; a second call that clamps to the same figure skips the repaint.
    const int clamped = qBound(kMinValue, percent, kMaxValue);
    if (clamped == Progress_)
        return;
    Progress_ = clamped;
    update();
}

void TCGauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect frame = rect();
    p.fillRect(frame, palette().color(QPalette::Dark));
    const QRect inner = frame.adjusted(kBorder, kBorder, -kBorder, -kBorder);
    p.fillRect(inner, BackColor);
    // With a 200-pixel widget the inner width is 198, so 50% fills 99 pixels; integer division
    // rounds down.
    const int filled = inner.width() * (Progress_ - kMinValue) / (kMaxValue - kMinValue);
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
    p.fillRect(bar, ForeColor);

    const QString text = QString::number(Progress_) + QLatin1Char('%');
    p.setPen(ForeColor);
    p.drawText(inner, Qt::AlignCenter, text);
    // The second pass, clipped to the bar, repaints the text in the back colour, so the part over
    // the bar stays legible.
    p.setClipRect(bar);
    p.setPen(BackColor);
    p.drawText(inner, Qt::AlignCenter, text);
}

} // namespace vx5
