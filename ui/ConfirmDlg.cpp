// Layout and acknowledgement of the result dialog.
#include "ui/ConfirmDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "ui/Fonts.h"
#include "ui/Placement.h"

namespace vx5 {

namespace {
const QString kCaption = QStringLiteral("マイコンへの書き込み");
const QString kOkCaption = QStringLiteral("確認");
const QString kDesignLabel1 = QStringLiteral("OK");
const QString kDesignLabel2 = QStringLiteral("Label2");
constexpr int kClientWidth = 313;
constexpr int kClientHeight = 190;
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
    Label1->setGeometry(8, 48, 297, 97);
    Label1->setAlignment(Qt::AlignCenter);
    QFont big = LayoutFont(kFontGothic, kFormFontPixels);
    big.setPointSize(kVerdictPointSize);
    Label1->setFont(big);
    SetTextColour(Label1, Qt::blue);

    Label2 = new QLabel(kDesignLabel2, this);
    Label2->move(16, 12);
    Label2->setFont(LayoutFont(kFontPGothic, kLabel2FontPixels));
    SetTextColour(Label2, kMaroon);
    Label2->adjustSize();

    OKBtn = new QPushButton(kOkCaption, this);
    OKBtn->setGeometry(119, 156, 75, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TConfirm1Dlg::OKBtnClick);
}

void TConfirm1Dlg::SetLabel1PointSize(int points)
{
    QFont f = Label1->font();
    f.setPointSize(points);
    Label1->setFont(f);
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
