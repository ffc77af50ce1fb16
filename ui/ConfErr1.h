// The rewrite settings dialog: one switch for rewrite mode and the advice on when to use it.
#pragma once

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace vx5 {

class TConfErrDlg : public QDialog {
    Q_OBJECT
public:
    explicit TConfErrDlg(QWidget* owner = nullptr);

    QCheckBox* CBReWrite;
    QPlainTextEdit* Memo1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

} // namespace vx5
