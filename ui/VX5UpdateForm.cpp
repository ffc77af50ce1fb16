// The main window's controls, its operator side and its closing.
#include "ui/VX5UpdateForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

#include "ui/About.h"
#include "ui/AppIcon.h"
#include "ui/CGauge.h"
#include "ui/ConfirmDlg.h"
#include "ui/Fonts.h"
#include "ui/Guage1.h"
#include "ui/Logging.h"
#include "ui/Resources.h"
#include "ui/SetIPAddr1.h"
#include "ui/SoundPlayer.h"

namespace vx5 {

namespace {
// Captions, menu texts and hints of the window; a hint with a bar, such as kExitHint, is split by
// ApplyHint into tooltip and status text.
const QString kCaption = QStringLiteral("VX5 ファームウェアアップデート");
const QString kAppTitle = QStringLiteral("VX5Update");
const QString kErrorTitle = QStringLiteral("エラー");
const QString kUpdateButton = QStringLiteral("ファームアップデート");
const QString kFileMenu = QStringLiteral("ファイル(&F)");
const QString kFileMenuHint = QStringLiteral("ファイルに関連した機能");
const QString kExitItem = QStringLiteral("終了(&X)");
const QString kExitHint = QStringLiteral("終了|アプリケーション終了");
const QString kEditMenu = QStringLiteral("ファーム(&E)");
const QString kEditMenuHint = QStringLiteral("編集に関連した機能");
const QString kUpdateItem = QStringLiteral("アップデート");
const QString kHelpMenu = QStringLiteral("ヘルプ(&H)");
const QString kHelpMenuHint = QStringLiteral("ヘルプトピック");
const QString kAboutItem = QStringLiteral("バージョン情報(&A)...");
const QString kAboutHint = QStringLiteral("バージョン情報|バージョンなど固有の情報を表示");

// The set-up's presets of the settings dialog, by the first octet shown.
constexpr int kPresetClientPort = 10777;
// Used by EditConnectionSettings: a first octet of 10 sets the fourth octet to 170 and the port to
// 10777, one of 192 sets them to 1 and 9004, and any other first octet keeps the dialog's fourth
// octet with the client port of 10777.
constexpr int kPresetOctetNet10 = 10;
constexpr int kPresetHostNet10 = 170;
constexpr int kPresetPortNet10 = 10777;
constexpr int kPresetOctetNet192 = 192;
constexpr int kPresetHostNet192 = 1;
constexpr int kPresetPortNet192 = 9004;

// Pixel sizes of the designed layout; the client height leaves out the menu bar, whose height
// BuildControls adds when it sizes the window.
constexpr int kClientWidth = 512;
constexpr int kClientHeight = 302;
constexpr int kToolBarHeight = 30;
constexpr int kToolIconSize = 20;
constexpr int kPanel2Height = 39;
constexpr int kFormFontPixels = 13;
constexpr int kTitleFontPixels = 24;
constexpr int kAddrFontPixels = 13;
constexpr int kMemoFontPixels = 12;

// A hint "tip|status" shows its first part as the tooltip and its second on the
// status line; a hint without the bar serves as both.
void ApplyHint(QAction* action, const QString& hint)
{
    // For kExitHint the bar is at index 2, so the tooltip is the text before it and the status tip
    // the text after it; with no bar, indexOf gives -1 and the whole hint serves as both.
    const int bar = hint.indexOf(QLatin1Char('|'));
    action->setToolTip(bar < 0 ? hint : hint.left(bar));
    action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

// A sunken, framed label at a fixed geometry inside parent, outside any layout; its text is set
// later by the caller.
QLabel* StaticText(QWidget* parent, const QRect& geometry, const QFont& font)
{
    auto* l = new QLabel(parent);
    l->setGeometry(geometry);
    l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    l->setFont(font);
    return l;
}
} // namespace

// The controls are built before the engine is made, so the widgets the engine reports to already
// exist; the filter is installed on the whole application, and eventFilter itself picks out the
// events of this window.
TVX5UpdateForm::TVX5UpdateForm(Clock& clock, QByteArray image, Secrets secrets, EngineOptions options,
                               QWidget* parent)
    : QMainWindow(parent)
{
    BuildControls();
    qApp->installEventFilter(this);
    // The address label starts hidden and empty, and the gauge at zero, until the engine reports
    // otherwise.
    STAddr->hide();
    CGauge1->SetProgress(0);
    STTitle->clear();
    STAddr->clear();
    // Both players are children of this window; FormClose stops and deletes them earlier, when the
    // window closes.
    RingSound = new SoundPlayer(LoadResource(kRingResource), this);
    AlarmSound = new SoundPlayer(LoadResource(kAlarmResource), this);
    Engine = std::make_unique<Vx5Engine>(clock, *this, std::move(image), std::move(secrets), options);
}

TVX5UpdateForm::~TVX5UpdateForm()
{
    // The engine talks to this window until its last moment; it goes first.
    Engine.reset();
}

void TVX5UpdateForm::BuildControls()
{
    setWindowTitle(kCaption);
    setWindowIcon(AppIcon());
    setFont(LayoutFont(kFontSystem, kFormFontPixels));

    // The menu item under Edit1 (Ctrl+U) and the tool button both lead to MnUpdate1Click, and
    // UpdateCommandState enables them together.
    File1 = menuBar()->addMenu(kFileMenu);
    ApplyHint(File1->menuAction(), kFileMenuHint);
    FileExit1 = File1->addAction(kExitItem);
    ApplyHint(FileExit1, kExitHint);
    connect(FileExit1, &QAction::triggered, this, &TVX5UpdateForm::FileExit1Execute);

    Edit1 = menuBar()->addMenu(kEditMenu);
    ApplyHint(Edit1->menuAction(), kEditMenuHint);
    N2 = Edit1->addAction(kUpdateItem);
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    connect(N2, &QAction::triggered, this, &TVX5UpdateForm::MnUpdate1Click);

    Help1 = menuBar()->addMenu(kHelpMenu);
    ApplyHint(Help1->menuAction(), kHelpMenuHint);
    HelpAbout1 = Help1->addAction(kAboutItem);
    ApplyHint(HelpAbout1, kAboutHint);
    connect(HelpAbout1, &QAction::triggered, this, &TVX5UpdateForm::HelpAbout1Execute);

    // A fixed, immovable toolbar without a context menu keeps the designed place where STAddr sits
    // at an absolute position inside it.
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setFixedHeight(kToolBarHeight);
    ToolBar1->setIconSize(QSize(kToolIconSize, kToolIconSize));
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    MnUpdate1 = ToolBar1->addAction(UpdateButtonIcon(), kUpdateButton);
    ApplyHint(MnUpdate1, kUpdateButton);
    connect(MnUpdate1, &QAction::triggered, this, &TVX5UpdateForm::MnUpdate1Click);
    ToolBar1->addSeparator();
    STAddr = StaticText(ToolBar1, QRect(320, 5, 169, 22), LayoutFont(kFontMincho, kAddrFontPixels));

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Panel2 has a fixed height in the column; STTitle and Panel1 are placed inside it by absolute
    // geometry, and the gauge fills Panel1 less a one-pixel margin.
    Panel2 = new QFrame(central);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setFixedHeight(kPanel2Height);
    STTitle = StaticText(Panel2, QRect(30, 6, 177, 28), LayoutFont(kFontMincho, kTitleFontPixels));
    Panel1 = new QFrame(Panel2);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(226, 6, 263, 28);
    auto* gaugeBox = new QHBoxLayout(Panel1);
    gaugeBox->setContentsMargins(1, 1, 1, 1);
    CGauge1 = new TCGauge(Panel1);
    CGauge1->ForeColor = Qt::blue;
    gaugeBox->addWidget(CGauge1);
    column->addWidget(Panel2);

    // The log wraps at the widget's width and shows no scroll bars; AppendLogLine still moves the
    // hidden vertical bar to keep the newest line in view.
    Memo1 = new QPlainTextEdit(central);
    Memo1->setFont(LayoutFont(kFontMincho, kMemoFontPixels));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->document()->setUndoRedoEnabled(false); // the log is written by the program, not edited
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette face = Memo1->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    Memo1->setPalette(face);
    column->addWidget(Memo1, 1);
    setCentralWidget(central);

    StatusBar = statusBar();
    StatusBar->setSizeGripEnabled(false);

    // 512 by 302 plus the menu bar's height, e.g. a menu bar of 22 pixels gives 512 by 324.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

// --- Log and status line --------------------------------------------------------

int TVX5UpdateForm::LogLineCount() const
{
    // A document always holds at least one block, so an empty memo and a memo with one empty line
    // both show one block of length 1; LogHoldsEmptyLine tells them apart, giving 0 after ClearLog
    // and 1 after AppendLogLine("").
    const QTextDocument* doc = Memo1->document();
    if (doc->blockCount() == 1 && doc->firstBlock().length() <= 1)
        return LogHoldsEmptyLine ? 1 : 0;
    return doc->blockCount();
}

void TVX5UpdateForm::ClearLog()
{
    // Clearing leaves one empty block, which now stands for no lines.
    Memo1->clear();
    LogHoldsEmptyLine = false;
}

void TVX5UpdateForm::AppendLogLine(const QString& text)
{
    // The first line replaces the document's sole empty block, and the flag records whether that
    // line is itself empty; with two or more blocks the flag is no longer consulted.
    if (LogLineCount() == 0) {
        Memo1->setPlainText(text);
        LogHoldsEmptyLine = text.isEmpty();
    } else {
        // appendPlainText would fill a sole empty line instead of adding one.
        QTextCursor end(Memo1->document());
        end.movePosition(QTextCursor::End);
        end.insertBlock();
        end.insertText(text);
    }
    // Scrolling to the maximum keeps the newest line visible although the bar is hidden.
    QScrollBar* bar = Memo1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TVX5UpdateForm::AddLog(const QString& text)
{
    // At 1000 lines the whole log is cleared and the text starts a new log, so a 1001st line
    // leaves one line, never a window of the last 1000.
    if (LogLineCount() >= kMaxLogLines)
        ClearLog();
    AppendLogLine(text);
}

void TVX5UpdateForm::SetStatusText(const QString& text)
{
    // An empty text clears the status line rather than showing an empty message.
    if (text.isEmpty())
        StatusBar->clearMessage();
    else
        StatusBar->showMessage(text);
}

// These pointers are QPointers, so they read null once their dialog has been deleted.
TConfirm1Dlg* TVX5UpdateForm::ResultDialog() const
{
    return Confirm1Dlg;
}

TGuage1Dlg* TVX5UpdateForm::WaitDialog() const
{
    return WaitDlg;
}

TSetIPAddr1Dlg* TVX5UpdateForm::SettingsDialog() const
{
    return SetIPAddr1Dlg;
}

void TVX5UpdateForm::SetAboutBox(TAboutBox* box)
{
    AboutBox = box;
}

QString TVX5UpdateForm::MemoText() const
{
    return Memo1->toPlainText();
}

int TVX5UpdateForm::GaugeValue() const
{
    return CGauge1->Progress();
}

QString TVX5UpdateForm::StepTitle() const
{
    return STTitle->text();
}

QString TVX5UpdateForm::StatusText() const
{
    return StatusBar->currentMessage();
}

// --- Boxes ------------------------------------------------------------------------

void TVX5UpdateForm::ShowError(const QString& text)
{
    // Modal: the caller waits until the operator answers.
    QMessageBox box(QMessageBox::Critical, kErrorTitle, text, QMessageBox::Yes, this);
    box.exec();
}

void TVX5UpdateForm::ShowInfo(const QString& text)
{
    QMessageBox box(QMessageBox::Information, kAppTitle, text, QMessageBox::Ok, this);
    box.exec();
}

// --- Main window ------------------------------------------------------------------

void TVX5UpdateForm::SetStepTitle(const QString& text)
{
    STTitle->setText(text);
}

void TVX5UpdateForm::SetAddressText(const QString& text)
{
    STAddr->setText(text);
}

void TVX5UpdateForm::SetProgress(int percent)
{
    CGauge1->SetProgress(percent);
}

// While busy the window takes no input, as a disabled window would. Neither the
// window nor its controls are disabled: Qt would grey the log and pass the state
// on to the dialogs the window owns, and the result dialog must take the
// operator's answer while the main window still waits.
void TVX5UpdateForm::SetMainEnabled(bool enabled)
{
    // Input is blocked by eventFilter, which reads MainEnabled; the command state itself follows
    // UpdateCommandEnabled only.
    MainEnabled = enabled;
    UpdateCommandState();
}

bool TVX5UpdateForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only widgets whose top-level window is this one are filtered, so dialogs, being their own
    // windows, keep taking input; returning true drops mouse, key, wheel and menu events while
    // paint, resize and timer events still pass.
    if (!MainEnabled && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::ShortcutOverride:
            return true;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TVX5UpdateForm::SetUpdateCommandEnabled(bool enabled)
{
    UpdateCommandEnabled = enabled;
    UpdateCommandState();
}

void TVX5UpdateForm::UpdateCommandState()
{
    // Tool button, whole menu and menu item are switched together, so no route to the update stays
    // open.
    MnUpdate1->setEnabled(UpdateCommandEnabled);
    Edit1->setEnabled(UpdateCommandEnabled);
    N2->setEnabled(UpdateCommandEnabled);
}

void TVX5UpdateForm::BringMainToFront()
{
    // Raised first, then given the focus, so the window is both on top and active.
    raise();
    activateWindow();
}

void TVX5UpdateForm::AppendCaption(const QString& suffix)
{
    setWindowTitle(windowTitle() + suffix);
}

void TVX5UpdateForm::CloseMainWindow()
{
    // The flag lets closeEvent accept a close the engine asks for while input is blocked.
    ClosingByProgram = true;
    close();
}

// --- Wait dialogs -------------------------------------------------------------------

void TVX5UpdateForm::CreateWaitDialogs()
{
    // Each wait dialog is made once and hidden; after FormClose has deleted them, Closed keeps
    // ShowWait and PrepareCloseWait from making new ones.
    if (!WaitDlg) {
        WaitDlg = new TGuage1Dlg(this);
        WaitDlg->hide();
    }
    if (!Guage1Dlg) {
        Guage1Dlg = new TGuage1Dlg(this);
        Guage1Dlg->hide();
    }
}

void TVX5UpdateForm::ShowWait(const QString& caption, const QString& line, bool stayOnTop)
{
    // After the window has closed no wait is shown.
    if (Closed)
        return;
    CreateWaitDialogs();
    // The status line mirrors the wait dialog's line.
    SetStatusText(line);
    WaitDlg->ShowWait(caption, line, stayOnTop);
}

void TVX5UpdateForm::HideWait()
{
    if (WaitDlg)
        WaitDlg->hide();
}

void TVX5UpdateForm::PrepareCloseWait(const QString& caption, const QString& line)
{
    if (Closed)
        return;
    CreateWaitDialogs();
    // The closing wait dialog only gets its caption and line here; it stays hidden.
    Guage1Dlg->setWindowTitle(caption);
    Guage1Dlg->SetLine(line);
    Guage1Dlg->hide();
}

// --- Result dialog ------------------------------------------------------------------

void TVX5UpdateForm::ResultCreate()
{
    // Each update has its own dialog; earlier ones stay owned by the window.
    Confirm1Dlg = new TConfirm1Dlg(this);
    // The dialog starts disabled, with its OK button off, empty labels and the progress point
    // size; ResultActivate later enables it for the operator's answer.
    Confirm1Dlg->OKBtn->setEnabled(false);
    Confirm1Dlg->SetLabel1Text(QString());
    Confirm1Dlg->SetLabel2Text(QString());
    Confirm1Dlg->setEnabled(false);
    Confirm1Dlg->SetLabel1PointSize(TConfirm1Dlg::kProgressPointSize);
    Confirm1Dlg->show();
    Confirm1Dlg->raise();
    Confirm1Dlg->activateWindow();
}

void TVX5UpdateForm::ResultSetLabel1(const QString& text)
{
    if (Confirm1Dlg)
        Confirm1Dlg->SetLabel1Text(text);
}

void TVX5UpdateForm::ResultSetLabel2(const QString& text)
{
    if (Confirm1Dlg)
        Confirm1Dlg->SetLabel2Text(text);
}

void TVX5UpdateForm::ResultSetVerdictStyle(bool ok)
{
    if (!Confirm1Dlg)
        return;
    // The verdict switches label 1 to the verdict point size and its colour to the outcome.
    Confirm1Dlg->SetLabel1PointSize(TConfirm1Dlg::kVerdictPointSize);
    Confirm1Dlg->SetVerdictColour(ok);
}

void TVX5UpdateForm::ResultActivate()
{
    if (!Confirm1Dlg)
        return;
    Confirm1Dlg->raise();
    Confirm1Dlg->activateWindow();
    Confirm1Dlg->setEnabled(true);
    // The OK button is enabled only after the dialog itself, then takes the focus so Enter answers
    // it.
    Confirm1Dlg->OKBtn->setEnabled(true);
    Confirm1Dlg->OKBtn->setFocus();
}

bool TVX5UpdateForm::ResultOpenFlag() const
{
    // A dialog that is gone can no longer be waited for.
    return Confirm1Dlg && Confirm1Dlg->OpenFlag != 0;
}

void TVX5UpdateForm::ResultClose()
{
    if (Confirm1Dlg)
        Confirm1Dlg->hide();
}

void TVX5UpdateForm::PlaySound(Sound sound)
{
    // Any other sound is stopped first, and Play restarts the chosen one even if it is already
    // playing.
    SoundPlayer* play = sound == Sound::Ring ? RingSound : AlarmSound;
    SoundPlayer* other = sound == Sound::Ring ? AlarmSound : RingSound;
    if (!play)
        return;
    if (other)
        other->Stop(); // a new sound replaces one still playing
    play->Play();
}

// --- Connection settings --------------------------------------------------------------

bool TVX5UpdateForm::EditConnectionSettings(tagTCPIPPara& params, int& reWriteMode)
{
    // The dialog edits a copy of the mode, so a cancel leaves reWriteMode and params unchanged;
    // the dialog is kept in SetIPAddr1Dlg so SettingsDialog returns it while exec runs.
    int mode = reWriteMode;
    SetIPAddr1Dlg = new TSetIPAddr1Dlg(this, params, mode, Adapters);
    // Mode index 0 is chosen and then locked, which also applies RGIPModeClick.
    SetIPAddr1Dlg->SetRGIPModeItemIndex(0);
    SetIPAddr1Dlg->RGIPMode->setEnabled(false);
    SetIPAddr1Dlg->Ed_CPortNum->setValue(kPresetClientPort);
    // The presets follow the first octet the dialog shows for the selected adapter, e.g. 192 gives
    // a fourth octet of 1 and port 9004.
    if (SetIPAddr1Dlg->Ed_CIP1->value() == kPresetOctetNet10) {
        SetIPAddr1Dlg->Ed_CIP4->setValue(kPresetHostNet10);
        SetIPAddr1Dlg->Ed_CPortNum->setValue(kPresetPortNet10);
    } else if (SetIPAddr1Dlg->Ed_CIP1->value() == kPresetOctetNet192) {
        SetIPAddr1Dlg->Ed_CIP4->setValue(kPresetHostNet192);
        SetIPAddr1Dlg->Ed_CPortNum->setValue(kPresetPortNet192);
    }
    const bool ok = SetIPAddr1Dlg->exec() == QDialog::Accepted;
    if (ok) {
        params = SetIPAddr1Dlg->Params();
        reWriteMode = mode;
    }
    // The QPointer becomes null here, so SettingsDialog returns null outside the edit.
    delete SetIPAddr1Dlg;
    return ok;
}

// --- Commands and closing ----------------------------------------------------------------

void TVX5UpdateForm::StartUp()
{
    // Runs once; the engine's start-up may close the window (settings cancelled), in which case
    // Closed is set and the window is never shown.
    if (StartedUp)
        return;
    StartedUp = true;
    CreateWaitDialogs();
    StartupOutcome = Engine->Start();
    if (!Closed)
        show();
}

void TVX5UpdateForm::MnUpdate1Click()
{
    // The blocked state doubles as the guard against a second update from the Ctrl+U shortcut or a
    // stray trigger.
    if (!MainEnabled)
        return; // an update or a search is already under way
    UpdateOutcome = Engine->Update();
}

void TVX5UpdateForm::FileExit1Execute()
{
    close();
}

void TVX5UpdateForm::HelpAbout1Execute()
{
    // One about box is made on first use and kept; SetAboutBox may supply it beforehand.
    if (!AboutBox)
        AboutBox = new TAboutBox(this);
    AboutBox->exec();
}

bool TVX5UpdateForm::FormCloseQuery()
{
    // Every close is allowed here; closeEvent does its own blocking first.
    return true;
}

void TVX5UpdateForm::closeEvent(QCloseEvent* event)
{
    // While the controls are disabled the window takes no input, its close box included.
    if (!MainEnabled && !ClosingByProgram) {
        event->ignore();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // FormClose runs only for an accepted close, and at most once.
    event->accept();
    FormClose();
}

void TVX5UpdateForm::FormClose()
{
    if (Closed)
        return;
    Closed = true;
    qCDebug(lcUi) << "closing";
    // Each sound is stopped before its player is deleted, so no sound plays on from an image being
    // freed.
    if (RingSound)
        RingSound->Stop();
    if (AlarmSound)
        AlarmSound->Stop();
    delete RingSound;
    RingSound = nullptr;
    delete AlarmSound;
    AlarmSound = nullptr;
    // The engine's telnet link is dropped while the engine itself stays until the destructor.
    Engine->DropTelnet();
    // Deferred: a wait may still be running inside one of the engine's calls.
    if (WaitDlg) {
        WaitDlg->hide();
        WaitDlg->deleteLater();
    }
    if (Guage1Dlg) {
        Guage1Dlg->hide();
        Guage1Dlg->deleteLater();
    }
    Q_EMIT Finished();
}

} // namespace vx5
