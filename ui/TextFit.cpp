// Text room by font metrics, in the way QLabel and QPlainTextEdit place their text.
#include "ui/TextFit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextDocument>
#include <QtMath>

namespace vx5 {

namespace {
// The painter places text at fractions of a pixel; one pixel on each side keeps
// the outermost ink row from falling on the clip edge.
constexpr int kInkSlack = 1;

// The interval [first, last] of a span grown to the given length by alignment.
void Grow(int& first, int& last, int length, Qt::Alignment align, Qt::Alignment lowEdge, Qt::Alignment highEdge)
{
    const int extra = length - (last - first + 1);
    if (extra <= 0)
        return;
    if (align & lowEdge)
        last += extra;
    else if (align & highEdge)
        first -= extra;
    else {
        first -= extra / 2;
        last += extra - extra / 2;
    }
}
} // namespace

QSize LabelSizeForText(const QLabel* label)
{
    const QFontMetrics fm(label->font());
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    const Qt::Alignment align = label->alignment();

    // QLabel indents the side it is aligned to; a negative indent on a framed
    // label stands for half an 'x'.
    int indent = label->indent();
    if (indent < 0)
        indent = label->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0;

    int width = 0;
    int inkTop = 0;    // from the top of the first line
    int inkBottom = 0; // likewise, the lowest ink row
    bool ink = false;
    for (int i = 0; i < lines.size(); ++i) {
        width = qMax(width, fm.horizontalAdvance(lines[i]));
        if (lines[i].isEmpty())
            continue;
        const QRect r = fm.tightBoundingRect(lines[i]).translated(0, i * fm.lineSpacing() + fm.ascent());
        inkTop = ink ? qMin(inkTop, r.top()) : r.top();
        inkBottom = ink ? qMax(inkBottom, r.bottom()) : r.bottom();
        ink = true;
    }
    if (align & (Qt::AlignLeft | Qt::AlignRight))
        width += indent;

    // The painter stacks the lines into one block and aligns the block.
    const int block = int(lines.size()) * fm.height() + int(lines.size() - 1) * fm.leading();
    int height = 0;
    if (ink) {
        const int top = inkTop - kInkSlack;
        const int bottom = inkBottom + kInkSlack;
        if (align & Qt::AlignTop)
            height = bottom + 1;
        else if (align & Qt::AlignBottom)
            height = block - top;
        else
            height = qMax(block - 2 * top, 2 * (bottom + 1) - block); // centred on the block
    }

    // Frame and contents margins: what the label keeps around its contents.
    const QSize around = label->size() - label->contentsRect().size();
    const int margin = 2 * label->margin();
    return {width + margin + around.width(), height + margin + around.height()};
}

void FitLabel(QLabel* label, const QRect& designed)
{
    label->setGeometry(designed);
    const QSize need = LabelSizeForText(label);
    int left = designed.left();
    int right = designed.right();
    int top = designed.top();
    int bottom = designed.bottom();
    Grow(left, right, need.width(), label->alignment(), Qt::AlignLeft, Qt::AlignRight);
    Grow(top, bottom, need.height(), label->alignment(), Qt::AlignTop, Qt::AlignBottom);
    label->setGeometry(QRect(QPoint(left, top), QPoint(right, bottom)));
}

void FitLabels(QWidget* parent)
{
    const QList<QLabel*> labels = parent->findChildren<QLabel*>();
    for (QLabel* l : labels) {
        if (l->pixmap().isNull())
            FitLabel(l, l->geometry());
    }
}

int MemoHeightForText(const QPlainTextEdit* memo)
{
    // The memo scrolls as soon as its lines and the document's margins above and
    // below, plus one pixel, outgrow the viewport.
    const QFontMetricsF fm(memo->font());
    const QTextDocument* doc = memo->document();
    const qreal lines = doc->blockCount() * qCeil(fm.lineSpacing());
    return qCeil(lines + 2 * doc->documentMargin()) + 1 + 2 * memo->frameWidth();
}

} // namespace vx5
