// Layout and acknowledgement of the result dialog.
#include "ui/ConfirmDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ui/Fonts.h"
#include "ui/Placement.h"
#include "ui/TextFit.h"

namespace vx5 {

namespace {
const QString kCaption = QStringLiteral("マイコンへの書き込み");
const QString kOkCaption = QStringLiteral("確認");
const QString kDesignLabel1 = QStringLiteral("OK");
const QString kDesignLabel2 = QStringLiteral("Label2");
constexpr int kClientWidth = 313;
constexpr int kClientHeight = 190;
const QRect kLabel1Rect(8, 48, 297, 97);
const QPoint kLabel2Pos(16, 12);
const QRect kOkRect(119, 156, 75, 25);
constexpr int kFormFontPixels = 12;
constexpr int kLabel2FontPixels = 16;
const QColor kMaroon(0x80, 0x00, 0x00);

void SetTextColour(QWidget* w, const QColor& c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, c);
    w->setPalette(pal);
}
} // namespace

TConfirm1Dlg::TConfirm1Dlg(QWidget* owner) : QDialog(owner, kDialogBorder | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(kCaption);
    setFixedSize(kClientWidth, kClientHeight);
    CenterOnScreen(this);
    setFont(LayoutFont(kFontPGothic, kFormFontPixels));
    SetTextColour(this, Qt::blue);

    Label1 = new QLabel(kDesignLabel1, this);
    Label1->setGeometry(kLabel1Rect);
    Label1->setAlignment(Qt::AlignCenter);
    QFont big = LayoutFont(kFontGothic, kFormFontPixels);
    big.setPointSize(kVerdictPointSize);
    Label1->setFont(big);
    SetTextColour(Label1, Qt::blue);

    Label2 = new QLabel(kDesignLabel2, this);
    Label2->move(kLabel2Pos);
    Label2->setFont(LayoutFont(kFontPGothic, kLabel2FontPixels));
    SetTextColour(Label2, kMaroon);
    Label2->adjustSize();

    OKBtn = new QPushButton(kOkCaption, this);
    OKBtn->setGeometry(kOkRect);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TConfirm1Dlg::OKBtnClick);
}

void TConfirm1Dlg::SetLabel1Text(const QString& text)
{
    Label1->setText(text);
    FitToTexts();
}

void TConfirm1Dlg::SetLabel2Text(const QString& text)
{
    Label2->setText(text);
    FitToTexts();
}

void TConfirm1Dlg::SetLabel1PointSize(int points)
{
    QFont f = Label1->font();
    f.setPointSize(points);
    Label1->setFont(f);
    FitToTexts();
}

// Label2 sizes itself to its line, and the dialog takes it with the margin it has
// on the left on the right too; Label1 and "確認" stay centred in whatever width
// that gives. The designed size is the least: a line that fits keeps it.
void TConfirm1Dlg::FitToTexts()
{
    Label2->adjustSize();
    const int label1Margin = kLabel1Rect.left();
    const int width = std::max({kClientWidth, 2 * kLabel2Pos.x() + Label2->width(),
                                2 * label1Margin + LabelSizeForText(Label1).width()});
    Label1->setGeometry(label1Margin, kLabel1Rect.top(), width - 2 * label1Margin, kLabel1Rect.height());
    OKBtn->move((width - kOkRect.width()) / 2, kOkRect.top());
    ResizeKeepingCentre(this, QSize(width, kClientHeight));
}

void TConfirm1Dlg::SetVerdictColour(bool ok)
{
    SetTextColour(Label1, ok ? QColor(Qt::blue) : QColor(Qt::red));
}

void TConfirm1Dlg::OKBtnClick()
{
    OpenFlag = 0;
}

bool TConfirm1Dlg::FormCloseQuery()
{
    OpenFlag = 0;
    return true;
}

// Escape has no meaning here: only "確認", Enter and the close box acknowledge.
void TConfirm1Dlg::reject() {}

void TConfirm1Dlg::showEvent(QShowEvent* event)
{
    OpenFlag = 1;
    QDialog::showEvent(event);
}

void TConfirm1Dlg::closeEvent(QCloseEvent* event)
{
    // A disabled window takes no input, its close box included; the program itself
    // only ever hides this dialog.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    if (FormCloseQuery())
        event->accept();
}

} // namespace vx5
