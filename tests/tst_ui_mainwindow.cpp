// The main window as the operator sees it: log rule, menus and hints, error box,
// settings presets, result dialog, sounds, closing and a cancelled start-up.
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include "support/ManualClock.h"
#include "support/Modal.h"
#include "ui/ConfErr1.h"
#include "ui/ConfirmDlg.h"
#include "ui/Fonts.h"
#include "ui/Resources.h"
#include "ui/SetIPAddr1.h"
#include "ui/VX5UpdateForm.h"

using namespace vx5;
using vx5::test::ModalAnswer;
using vx5::test::OnNextModal;

namespace {

// Expected window title at construction; controls() also checks that a suffix is appended to
// exactly this text.
const QString kCaption = QStringLiteral("VX5 ファームウェアアップデート");

// Builds an adapter source that reports one adapter, with both dotted strings turned into 32-bit
// IPv4 values by QHostAddress. The entry is captured by value, so the source does not depend on
// the caller's strings after this returns.
AdapterSource OneAdapter(const QString& addr, const QString& mask)
{
    const AdapterEntry e{QHostAddress(addr).toIPv4Address(), QHostAddress(mask).toIPv4Address()};
    return [e] { return QVector<AdapterEntry>{e}; };
}

} // namespace

// Each test slot gets a new clock and form from init() and loses them in cleanup(), so log
// contents, enabled state, result dialogs and armed modal handlers never carry over from one slot
// to the next.
class TestUiMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the first slot, so fonts are substituted before any form is built.
    void initTestCase() { InstallFontSubstitutions(); }
    void init();
    void cleanup();

    void addLogLimit();
    void addLogEmptyLine();
    void controls();
    void hints_data();
    void hints();
    void showError();
    void settingsPresets_data();
    void settingsPresets();
    void resultDialog();
    void soundsDoNotBlock();
    void closing();
    void busyTakesNoInput();
    void startUpCancelled();

private:
    // Declared before form_ because the form is constructed from *clock_; cleanup() destroys them
    // in the opposite order.
    std::unique_ptr<test::ManualClock> clock_;
    std::unique_ptr<TVX5UpdateForm> form_;
};

void TestUiMainWindow::init()
{
    clock_ = std::make_unique<test::ManualClock>();
    // The form gets the clock, the embedded firmware image bytes and a default-constructed
    // Secrets.
    form_ = std::make_unique<TVX5UpdateForm>(*clock_, LoadResource(kImageResource), Secrets{});
}

void TestUiMainWindow::cleanup()
{
    // The form goes first, so the clock it was built with is still alive while the form is torn
    // down.
    form_.reset();
    clock_.reset();
}

void TestUiMainWindow::addLogLimit()
{
    TVX5UpdateForm& f = *form_;
    // 999 lines leave the log one line below the limit.
    for (int i = 0; i < 999; ++i)
        f.AddLog(QStringLiteral("line %1").arg(i));
    QCOMPARE(f.LogLineCount(), 999);
    // The 1000th line is long, to show that count means appended lines, not wrapped rows on
    // screen.
    f.AddLog(QString(3000, QLatin1Char('w'))); // wraps on screen, still one line
    QCOMPARE(f.LogLineCount(), 1000);
    // At 1000 lines the next AddLog starts the log over: the count drops from 1000 to 1 and only
    // "next" is left.
    f.AddLog(QStringLiteral("next"));
    QCOMPARE(f.LogLineCount(), 1);
    QCOMPARE(f.MemoText(), QStringLiteral("next"));
}

void TestUiMainWindow::addLogEmptyLine()
{
    TVX5UpdateForm& f = *form_;
    QCOMPARE(f.LogLineCount(), 0);
    // An empty string still counts as a line, taking the count from 0 to 1.
    f.AddLog(QString());
    QCOMPARE(f.LogLineCount(), 1);
    f.AddLog(QStringLiteral("a"));
    f.AddLog(QString());
    QCOMPARE(f.LogLineCount(), 3);
    // The three lines "", "a" and "" are joined with newlines, giving "\na\n".
    QCOMPARE(f.MemoText(), QStringLiteral("\na\n"));
    f.ClearLog();
    QCOMPARE(f.LogLineCount(), 0);
    // After ClearLog the first appended line has no leading newline.
    f.AppendLogLine(QStringLiteral("b"));
    QCOMPARE(f.MemoText(), QStringLiteral("b"));
}

void TestUiMainWindow::controls()
{
    TVX5UpdateForm& f = *form_;
    QCOMPARE(f.windowTitle(), kCaption);
    QCOMPARE(f.GaugeValue(), 0);
    QCOMPARE(f.StepTitle(), QString());
    f.AppendCaption(QStringLiteral(" for VX5-M417"));
    QCOMPARE(f.windowTitle(), kCaption + QStringLiteral(" for VX5-M417"));

    const QList<QAction*> menus = f.menuBar()->actions();
    // Exactly three top-level menus, in this order, with their mnemonic markers.
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus[0]->text(), QStringLiteral("ファイル(&F)"));
    QCOMPARE(menus[1]->text(), QStringLiteral("ファーム(&E)"));
    QCOMPARE(menus[2]->text(), QStringLiteral("ヘルプ(&H)"));
    QCOMPARE(f.UpdateMenuAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));

    f.SetStepTitle(QStringLiteral("書き込み中"));
    // 150 is beyond the gauge range and reads back as 100.
    f.SetProgress(150);
    QCOMPARE(f.StepTitle(), QStringLiteral("書き込み中"));
    QCOMPARE(f.GaugeValue(), 100);
    f.SetStatusText(QStringLiteral("step"));
    QCOMPARE(f.StatusText(), QStringLiteral("step"));
    f.SetStatusText(QString());
    QCOMPARE(f.StatusText(), QString());

    // One call switches the toolbar action, the menu item and the whole firmware menu together.
    f.SetUpdateCommandEnabled(false);
    QVERIFY(!f.UpdateAction()->isEnabled());
    QVERIFY(!f.UpdateMenuAction()->isEnabled());
    QVERIFY(!f.UpdateMenu()->isEnabled());
    f.SetUpdateCommandEnabled(true);
    QVERIFY(f.UpdateAction()->isEnabled());
    QVERIFY(f.UpdateMenu()->isEnabled());
}

// Each row is an action's text, with mnemonic marker, and the tooltip and status-bar tip it must
// carry. The menu rows find the menus' own title actions.
void TestUiMainWindow::hints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("status");
    QTest::newRow("exit") << "終了(&X)" << "終了" << "アプリケーション終了";
    QTest::newRow("about") << "バージョン情報(&A)..." << "バージョン情報" << "バージョンなど固有の情報を表示";
    QTest::newRow("tool button") << "ファームアップデート" << "ファームアップデート" << "ファームアップデート";
    QTest::newRow("file menu") << "ファイル(&F)" << "ファイルに関連した機能" << "ファイルに関連した機能";
    QTest::newRow("firmware menu") << "ファーム(&E)" << "編集に関連した機能" << "編集に関連した機能";
    QTest::newRow("help menu") << "ヘルプ(&H)" << "ヘルプトピック" << "ヘルプトピック";
}

void TestUiMainWindow::hints()
{
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QFETCH(QString, status);
    QAction* found = nullptr;
    // findChildren searches recursively, so actions owned by menus are found too. If several
    // actions match, the last one wins. If none match, the check below fails and prints the text.
    for (QAction* a : form_->findChildren<QAction*>()) {
        if (a->text() == text)
            found = a;
    }
    QVERIFY2(found, qPrintable(text));
    QCOMPARE(found->toolTip(), tip);
    QCOMPARE(found->statusTip(), status);
}

void TestUiMainWindow::showError()
{
    QString seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons seenButtons;
    // Answers the next message box: it records what the box shows, then clicks Yes so that
    // ShowError can return.
    const auto answer = OnNextModal<QMessageBox>([&](QMessageBox* box) {
        seenText = box->text();
        seenIcon = box->icon();
        seenButtons = box->standardButtons();
        box->button(QMessageBox::Yes)->click();
    });
    // Shows the engine's current ErrorText; before any update this is expected to read "Error".
    form_->ShowError(form_->engine().State().ErrorText);
    QCOMPARE(seenText, QStringLiteral("Error"));
    QCOMPARE(seenIcon, QMessageBox::Critical);
    QCOMPARE(seenButtons, QMessageBox::StandardButtons(QMessageBox::Yes));
}

void TestUiMainWindow::settingsPresets_data()
{
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("address"); // stored on confirm
    QTest::addColumn<int>("port");
    QTest::newRow("net 10") << "10.16.77.20" << "255.255.255.0" << true << "10.16.77.170" << 10777;
    QTest::newRow("net 192") << "192.168.0.20" << "255.255.255.0" << true << "192.168.0.1" << 9004;
    QTest::newRow("other net") << "172.16.4.20" << "255.255.0.0" << true << "172.16.4.20" << 10777;
    QTest::newRow("cancel") << "192.168.0.20" << "255.255.255.0" << false << "" << 0;
}

void TestUiMainWindow::settingsPresets()
{
    QFETCH(QString, adapter);
    QFETCH(QString, mask);
    QFETCH(bool, confirm);
    QFETCH(QString, address);
    QFETCH(int, port);

    // Set before the dialog opens, because the dialog reads the adapters when it is built.
    form_->SetAdapterSource(OneAdapter(adapter, mask));
    bool modeGroupEnabled = true;
    int modeIndex = -1;
    ModalAnswer rewriteAnswer;
    // While the settings dialog is open, the handler records the state of the mode group. It then
    // arms a handler for the rewrite dialog and queues a click on MnBtErr. That dialog ticks
    // rewrite mode, confirms, and queues the final OK or Cancel on the settings dialog.
    const auto settingsAnswer = OnNextModal<TSetIPAddr1Dlg>([&](TSetIPAddr1Dlg* d) {
        modeGroupEnabled = d->RGIPMode->isEnabled();
        modeIndex = d->RGIPModeItemIndex();
        // Rewrite mode ticked first, then the settings answered.
        rewriteAnswer = OnNextModal<TConfErrDlg>([d, confirm](TConfErrDlg* c) {
            c->CBReWrite->setChecked(true);
            c->OKBtn->click();
            // Queued with d as context, so the click runs after the rewrite dialog has returned to
            // the settings dialog's event loop.
            QTimer::singleShot(0, d, [d, confirm] { (confirm ? d->OKBtn : d->CancelBtn)->click(); });
        });
        // A zero-delay timer defers the click until the settings dialog's own modal loop is
        // running.
        QTimer::singleShot(0, d, [d] { d->MnBtErr->click(); });
    });
    tagTCPIPPara params;
    int reWriteMode = 0;
    // Opens the settings dialog modally and reports whether it was accepted.
    const bool ok = form_->EditConnectionSettings(params, reWriteMode);
    QCOMPARE(ok, confirm);
    // In every preset the mode group is disabled and left at index 0.
    QVERIFY(!modeGroupEnabled);
    QCOMPARE(modeIndex, 0);
    QCOMPARE(params.IPAddress, address);
    QCOMPARE(params.ClientPort, port);
    QCOMPARE(params.IPMode, 0);
    // Rewrite mode is stored only on confirm. On cancel it stays 0, even though the rewrite box
    // was ticked and confirmed.
    QCOMPARE(reWriteMode, confirm ? 1 : 0);
    // The form does not keep the settings dialog once it has closed.
    QCOMPARE(form_->SettingsDialog(), nullptr);
}

void TestUiMainWindow::resultDialog()
{
    TVX5UpdateForm& f = *form_;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // The main window is disabled as during an update, so the result dialog must be enabled on its
    // own.
    f.SetMainEnabled(false);
    // A new result dialog is visible but disabled, with OK disabled and an empty 18-point verdict
    // label, and the open flag is set.
    f.ResultCreate();
    TConfirm1Dlg* first = f.ResultDialog();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!first->isEnabled());
    QVERIFY(!first->OKBtn->isEnabled());
    QCOMPARE(first->Label1->text(), QString());
    QCOMPARE(first->Label1->font().pointSize(), 18);
    QVERIFY(f.ResultOpenFlag());

    f.ResultSetLabel1(QStringLiteral("NG"));
    f.ResultSetLabel2(QStringLiteral("書き込みに失敗しました"));
    // A failed verdict is shown in 72 points and red; a passed one is shown in blue.
    f.ResultSetVerdictStyle(false);
    QCOMPARE(first->Label1->font().pointSize(), 72);
    QCOMPARE(first->Label1->palette().color(QPalette::WindowText), QColor(Qt::red));

    // The main window stays disabled, yet the verdict can be acknowledged.
    f.ResultActivate();
    QVERIFY(first->isEnabled());
    // Acknowledging clears the open flag; ResultClose then hides the dialog.
    QTest::mouseClick(first->OKBtn, Qt::LeftButton);
    QVERIFY(!f.ResultOpenFlag());
    f.ResultClose();
    QVERIFY(!first->isVisible());

    // The next update's dialog replaces this one: only one lives at a time.
    const QPointer<TConfirm1Dlg> previous(first);
    f.ResultCreate();
    QVERIFY(previous.isNull());
    QVERIFY(f.ResultDialog());
    QCOMPARE(f.ResultDialog()->parent(), &f);
    // Exactly one result dialog is a child of the form.
    QCOMPARE(f.findChildren<TConfirm1Dlg*>().size(), 1);
    // The new dialog starts again from the 18-point label, not from the last verdict style.
    QCOMPARE(f.ResultDialog()->Label1->font().pointSize(), 18);
    f.ResultSetVerdictStyle(true);
    QCOMPARE(f.ResultDialog()->Label1->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // Re-enabled so the window is not left disabled when the test ends.
    f.SetMainEnabled(true);
}

void TestUiMainWindow::soundsDoNotBlock()
{
    // Three rounds of both sounds must finish in under 500 ms in all, so PlaySound must return
    // without waiting for playback. On failure the elapsed milliseconds are printed.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 3; ++i) {
        form_->PlaySound(Sound::Ring);
        form_->PlaySound(Sound::Alarm);
    }
    QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
}

void TestUiMainWindow::closing()
{
    TVX5UpdateForm& f = *form_;
    // Counts Finished emissions, to show that a refused close emits nothing and an accepted one
    // emits exactly once.
    QSignalSpy finished(&f, &TVX5UpdateForm::Finished);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));

    f.SetMainEnabled(false); // busy: the close box does nothing
    // The close request is refused: the window stays visible and Finished is not emitted.
    f.close();
    QVERIFY(f.isVisible());
    QCOMPARE(finished.count(), 0);

    f.SetMainEnabled(true);
    // Once the window is enabled, the File > Exit command closes it, marks it closed and emits
    // Finished once.
    f.FileExit1Execute();
    QVERIFY(!f.isVisible());
    QVERIFY(f.IsClosed());
    QCOMPARE(finished.count(), 1);
}

void TestUiMainWindow::busyTakesNoInput()
{
    TVX5UpdateForm& f = *form_;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // The toolbar button that carries the update action; mouse clicks go to this widget.
    QWidget* button = f.findChild<QToolBar*>()->widgetForAction(f.UpdateAction());
    QVERIFY(button);
    int boxes = 0;
    QString text;
    // Counts every message box, keeps its text and clicks Yes so the modal call returns.
    auto answer = [&](QMessageBox* box) {
        ++boxes;
        text = box->text();
        box->button(QMessageBox::Yes)->click();
    };

    f.SetMainEnabled(false);
    // Armed before the clicks, so any input that reached the update would open a box and raise the
    // count.
    const auto watch = OnNextModal<QMessageBox>(answer);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(&f, Qt::Key_U, Qt::ControlModifier);
    // Gives queued events a chance to run before checking that no box appeared.
    QTest::qWait(50);
    QCOMPARE(boxes, 0);
    QVERIFY(button->isEnabled()); // not greyed, only deaf

    // Allowed again: the button reaches the update, which refuses with ErrorText.
    f.SetMainEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);
    // The handler armed earlier is still waiting, because no box opened while the window was
    // disabled. This click opens the first box.
    QCOMPARE(boxes, 1);
    QCOMPARE(text, QStringLiteral("Error"));
}

void TestUiMainWindow::startUpCancelled()
{
    TVX5UpdateForm& f = *form_;
    // An adapter on the 192.168.0 net, so the settings dialog has a row to match.
    f.SetAdapterSource(OneAdapter(QStringLiteral("192.168.0.20"), QStringLiteral("255.255.255.0")));
    QSignalSpy finished(&f, &TVX5UpdateForm::Finished);
    bool boxShown = false;
    // Start-up's settings dialog is cancelled. The message-box handler must never run: a cancelled
    // start-up ends quietly.
    const auto cancel = OnNextModal<TSetIPAddr1Dlg>([](TSetIPAddr1Dlg* d) { d->CancelBtn->click(); });
    const auto noBox = OnNextModal<QMessageBox>([&](QMessageBox* box) {
        boxShown = true;
        box->close();
    });
    f.StartUp();
    // Lets queued events run, so the close that follows the cancel takes effect before the checks.
    QCoreApplication::processEvents();
    QVERIFY(f.engine().SettingsCancelled());
    QVERIFY(!f.isVisible());
    QVERIFY(f.IsClosed());
    QCOMPARE(finished.count(), 1);
    // Nothing is logged on this path.
    QCOMPARE(f.MemoText(), QString());
    QVERIFY(!boxShown);
}

QTEST_MAIN(TestUiMainWindow)
#include "tst_ui_mainwindow.moc"
