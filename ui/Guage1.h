// The wait dialog: a caption and one line of text while the tool works; the
// operator can neither cancel nor close it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QFrame;
class QProgressBar;
class QTimer;

namespace vx5 {

class TGuage1Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TGuage1Dlg(QWidget* owner = nullptr);

    // The usual way to show it: cancel parts hidden, texts set.
    void ShowWait(const QString& caption, const QString& line, bool stayOnTop);
    // Label1's text; the dialog widens, about its centre, for a line its width cannot hold.
    void SetLine(const QString& line);

    QFrame* Panel1;
    QLabel* Label1;
    QPushButton* Button1;
    QFrame* Panel2;
    QProgressBar* ProgressBar1;
    QTimer* Timer1;

    void reject() override; // Escape does nothing

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Timer1Timer();
};

} // namespace vx5
