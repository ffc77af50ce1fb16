// Layout of the rewrite settings dialog; its opener does all the work.
#include "ui/ConfErr1.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

#include "ui/Fonts.h"
#include "ui/Placement.h"
#include "ui/TextFit.h"

namespace vx5 {

namespace {
const QString kCaption = QStringLiteral("書き込みエラー時の設定");
const QString kCheckText = QStringLiteral("再書き込みを行う");
const QString kOkCaption = QStringLiteral("設定");
const QString kCancelCaption = QStringLiteral("キャンセル");
// The empty entry becomes a blank line between the two cases once the lines are joined with
// newlines.
const QStringList kAdvice = {
    QStringLiteral("書き込みに失敗した場合"),
    QStringLiteral("　・上のチェックボックスにチェックをいれる"),
    QStringLiteral("　・R/Wの電源を入れ直す"),
    QStringLiteral("　・再度書き込みを行う"),
    QString(),
    QStringLiteral("ベリファイに失敗した場合"),
    QStringLiteral("　・上のチェックボックスにチェックをいれない"),
    QStringLiteral("　・R/Wの電源を入れ直す"),
    QStringLiteral("　・再度書き込みを行う"),
};
constexpr int kClientWidth = 366;
constexpr int kClientHeight = 245;
// The designed memo size is the least it gets; the code below only ever makes it taller.
const QRect kMemoRect(24, 44, 318, 150);
const QRect kOkRect(96, 206, 75, 25);
const QRect kCancelRect(196, 206, 75, 25);
constexpr int kMemoFontPixels = 13;
constexpr int kFormFontPixels = 12;
} // namespace

TConfErrDlg::TConfErrDlg(QWidget* owner) : QDialog(owner, kDialogBorder)
{
    setWindowTitle(kCaption);
    setFont(LayoutFont(kFontPGothic, kFormFontPixels));

    CBReWrite = new QCheckBox(kCheckText, this);
    CBReWrite->setGeometry(24, 12, 320, 24);
    QPalette blue = CBReWrite->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    CBReWrite->setPalette(blue);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(kMemoRect);
    Memo1->setFont(LayoutFont(kFontGothic, kMemoFontPixels));
    Memo1->setReadOnly(true);
    Memo1->setPlainText(kAdvice.join(QLatin1Char('\n')));
    QPalette face = Memo1->palette();
    // The read-only memo takes the button face as its background, matching the dialog rather than
    // an input field.
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    Memo1->setPalette(face);

    OKBtn = new QPushButton(kOkCaption, this);
    OKBtn->setGeometry(kOkRect);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    CancelBtn = new QPushButton(kCancelCaption, this);
    CancelBtn->setGeometry(kCancelRect);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // The advice is read whole, never scrolled: the memo grows down to hold every
    // line in its font, and the buttons and the window's bottom move with it.
    const int grow = qMax(0, MemoHeightForText(Memo1) - kMemoRect.height());
    // Example: text needing 180 pixels gives grow 30, a memo 180 high, both buttons moved down to
    // y 236 and a window 275 high; text that fits gives grow 0 and the designed layout.
    Memo1->resize(kMemoRect.width(), kMemoRect.height() + grow);
    OKBtn->move(kOkRect.topLeft() + QPoint(0, grow));
    CancelBtn->move(kCancelRect.topLeft() + QPoint(0, grow));
    // The fixed size takes the grown height, so the operator cannot shrink the window back over
    // the buttons.
    setFixedSize(kClientWidth, kClientHeight + grow);
    // Placed only after the final size has been set.
    CenterOnScreen(this);
}

} // namespace vx5
