// The result dialog of an update: the step under way, then the big OK/NG verdict
// that the operator acknowledges with "確認".
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vx5 {

class TConfirm1Dlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kProgressPointSize = 18;
    static constexpr int kVerdictPointSize = 72;

    explicit TConfirm1Dlg(QWidget* owner = nullptr);

    // The texts and the size of the big label; each change fits the dialog to them.
    void SetLabel1Text(const QString& text);
    void SetLabel2Text(const QString& text);
    void SetLabel1PointSize(int points);
    void SetVerdictColour(bool ok);

    QLabel* Label1;
    QLabel* Label2;
    QPushButton* OKBtn;
    int OpenFlag = 1; // 1 while waiting for the operator's acknowledgement

    void OKBtnClick();
    bool FormCloseQuery();

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FitToTexts();
};

} // namespace vx5
