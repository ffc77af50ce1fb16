// Room for the layouts' texts in the fonts this machine has: the CJK fonts of
// Linux draw wider and taller than the fonts the layouts were drawn for, so a
// text widget grows where its text needs it and keeps its designed size elsewhere.
#pragma once

#include <QRect>
#include <QSize>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace vx5 {

// Size a label needs, frame included, to show its text whole in its font: the
// widest line across, and a height in which the lines, placed as the label
// places them, keep all their ink.
QSize LabelSizeForText(const QLabel* label);

// Gives the label its designed geometry, grown where its text needs more room:
// across to the right when left-aligned, to the left when right-aligned, to
// both sides when centred; in height the same way by its vertical alignment.
void FitLabel(QLabel* label, const QRect& designed);

// FitLabel for every label inside parent, each at its present geometry.
void FitLabels(QWidget* parent);

// Height the memo needs to show all of its lines without scrolling, none wrapped.
int MemoHeightForText(const QPlainTextEdit* memo);

} // namespace vx5
