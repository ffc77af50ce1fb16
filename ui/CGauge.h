// Horizontal bar gauge: 0..100 percent, filled from the left, the figure in its middle.
#pragma once

#include <QColor>
#include <QWidget>

namespace vx5 {

class TCGauge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinValue = 0;
    static constexpr int kMaxValue = 100;

    explicit TCGauge(QWidget* parent = nullptr);

    // Clamped to 0..100; repaints only when the figure shown changes.
    void SetProgress(int percent);
    int Progress() const { return Progress_; }

    QColor ForeColor = Qt::blue;
    QColor BackColor; // button face, taken from the palette at construction

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int Progress_ = kMinValue;
};

} // namespace vx5
