// A run's whole log, read only, in a window of its own: the history view and the
// batch window open it for a row.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace vx5 {

class TLogViewer : public QDialog {
    Q_OBJECT
public:
    // Shows the file at path (or says it is gone) under the caption.
    TLogViewer(QWidget* owner, const QString& caption, const QString& path);
    // Shows text as it is, for a log still being written.
    void SetText(const QString& text);
    QString Text() const;

    QPlainTextEdit* Memo;
    QPushButton* CloseBtn;
};

// The text of a log file, or the line that says why there is none.
QString ReadLogText(const QString& path);

} // namespace vx5
