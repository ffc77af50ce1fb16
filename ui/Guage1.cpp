// Layout and behaviour of the wait dialog.
#include "ui/Guage1.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "ui/Fonts.h"
#include "ui/Placement.h"
#include "ui/TextFit.h"

namespace vx5 {

namespace {
const QString kDesignCaption = QStringLiteral("変換実行中");
const QString kCancelCaption = QStringLiteral("&Cancel");
constexpr int kClientWidth = 333;
constexpr int kClientHeight = 125;
const QRect kLabel1Rect(11, 23, 313, 25);
const QRect kButton1Rect(129, 87, 75, 25);
const QRect kPanel2Rect(8, 54, 318, 20);
constexpr int kFontPixels = 12;
constexpr int kTimerIntervalMs = 100;
} // namespace

TGuage1Dlg::TGuage1Dlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(kDesignCaption);
    setFixedSize(kClientWidth, kClientHeight);
    CenterOnScreen(this);
    setFont(LayoutFont(kFontPGothic, kFontPixels));

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(0, 0, kClientWidth, kClientHeight);

    Label1 = new QLabel(Panel1);
    Label1->setGeometry(kLabel1Rect);
    Label1->setAlignment(Qt::AlignCenter);

    Button1 = new QPushButton(kCancelCaption, Panel1);
    Button1->setGeometry(kButton1Rect);
    Button1->setAutoDefault(false);

    Panel2 = new QFrame(Panel1);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setLineWidth(2);
    Panel2->setGeometry(kPanel2Rect);

    ProgressBar1 = new QProgressBar(Panel2);
    ProgressBar1->setGeometry(Panel2->contentsRect());
    ProgressBar1->setTextVisible(false);

    // Every wait of the tool already runs the event loop, so the tick only keeps
    // the dialog's own painting current; it does not pump events itself, which
    // would nest handlers inside one another.
    Timer1 = new QTimer(this);
    Timer1->setInterval(kTimerIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &TGuage1Dlg::Timer1Timer);
    Timer1->start();
}

void TGuage1Dlg::ShowWait(const QString& caption, const QString& line, bool stayOnTop)
{
    if (stayOnTop && !(windowFlags() & Qt::WindowStaysOnTopHint))
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    Button1->hide();
    Panel2->hide();
    ProgressBar1->hide();
    setWindowTitle(caption);
    SetLine(line);
    show();
    raise();
    activateWindow();
}

// The dialog grows by what the line lacks, every part keeps its margins to the
// window's edges and the button its place in the middle; the designed width is
// the least.
void TGuage1Dlg::SetLine(const QString& line)
{
    Label1->setText(line);
    Label1->setGeometry(kLabel1Rect);
    const int grow = qMax(0, LabelSizeForText(Label1).width() - kLabel1Rect.width());
    const int width = kClientWidth + grow;
    FitLabel(Label1, kLabel1Rect.adjusted(0, 0, grow, 0));
    Button1->move((width - kButton1Rect.width()) / 2, kButton1Rect.top());
    Panel2->resize(kPanel2Rect.width() + grow, kPanel2Rect.height());
    ProgressBar1->setGeometry(Panel2->contentsRect());
    Panel1->resize(width, kClientHeight);
    ResizeKeepingCentre(this, QSize(width, kClientHeight));
}

void TGuage1Dlg::reject() {}

void TGuage1Dlg::closeEvent(QCloseEvent* event)
{
    // The program only ever hides it; any request to close it comes from the operator.
    event->ignore();
}

void TGuage1Dlg::Timer1Timer()
{
    if (isVisible())
        Label1->update();
}

} // namespace vx5
