// Gauge, wait dialog and result dialog: clamping and repainting, the hidden
// cancel parts, and how the verdict is acknowledged (or not, while disabled).
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "ui/CGauge.h"
#include "ui/ConfirmDlg.h"
#include "ui/Fonts.h"
#include "ui/Guage1.h"

using namespace vx5;

namespace {

// Counts the paint events that reach the widget it filters; eventFilter returns false, so each
// event still goes on and the widget paints as usual.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The close box asks the window to close, as close() does.
void PressCloseBox(QWidget* w)
{
    // close() sends a close event the dialog may refuse; processEvents then runs whatever that
    // posted, so the visibility checks after it see the outcome.
    w->close();
    QCoreApplication::processEvents();
}

} // namespace

class TestUiDisplays : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fonts are substituted once, before any dialog or gauge is built.
    void initTestCase() { InstallFontSubstitutions(); }
    void gauge_data();
    void gauge();
    void waitDialog();
    void resultAcknowledge_data();
    void resultAcknowledge();
};

// start is set before the gauge is shown, set is the new figure, shown is what Progress() must
// report after clamping to 0..100, and repaint whether a paint must follow; e.g. start 100, set
// 150 clamps to 100, the same figure, so nothing is repainted.
void TestUiDisplays::gauge_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("repaint");
    QTest::newRow("150 -> 100") << 0 << 150 << 100 << true;
    QTest::newRow("-5 -> 0") << 40 << -5 << 0 << true;
    QTest::newRow("in range") << 0 << 42 << 42 << true;
    QTest::newRow("same figure") << 42 << 42 << 42 << false;
    QTest::newRow("150 at 100") << 100 << 150 << 100 << false;
    QTest::newRow("-5 at 0") << 0 << -5 << 0 << false;
}

void TestUiDisplays::gauge()
{
    QFETCH(int, start);
    QFETCH(int, set);
    QFETCH(int, shown);
    QFETCH(bool, repaint);

    TCGauge g;
    g.resize(263, 28);
    g.SetProgress(start);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    // The filter goes on only after the window is exposed and pending events are run, and the
    // count is then zeroed, so only paints caused by the second SetProgress are counted.
    PaintCounter counter;
    g.installEventFilter(&counter);
    QCoreApplication::processEvents();
    counter.paints = 0;

    g.SetProgress(set);
    QCoreApplication::processEvents();
    QCOMPARE(g.Progress(), shown);
    QCOMPARE(counter.paints > 0, repaint);
}

void TestUiDisplays::waitDialog()
{
    // Before ShowWait: the close box and system menu are already gone and the 100 ms timer runs.
    TGuage1Dlg d;
    QCOMPARE(d.windowTitle(), QStringLiteral("変換実行中"));
    QCOMPARE(d.Button1->text(), QStringLiteral("&Cancel"));
    QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(d.windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(d.Timer1->interval(), 100);
    QVERIFY(d.Timer1->isActive());

    // After this call the cancel button, Panel2 and the progress bar must all be hidden and the
    // dialog stays on top.
    d.ShowWait(QStringLiteral("しばらくお待ちください"), QStringLiteral("------- Check VX5 R/W ----------"), true);
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.windowTitle(), QStringLiteral("しばらくお待ちください"));
    QCOMPARE(d.Label1->text(), QStringLiteral("------- Check VX5 R/W ----------"));
    QVERIFY(d.Button1->isHidden());
    QVERIFY(d.Panel2->isHidden());
    QVERIFY(d.ProgressBar1->isHidden());
    QVERIFY(d.windowFlags() & Qt::WindowStaysOnTopHint);

    // The operator cannot close it: neither the window system nor Escape.
    PressCloseBox(&d);
    QVERIFY(d.isVisible());
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(d.isVisible());
    // Only hide() takes it away.
    d.hide();
    QVERIFY(!d.isVisible());
}

// Each way to acknowledge, with the dialog enabled and disabled; Escape is tried enabled only,
// since it must do nothing even then.
void TestUiDisplays::resultAcknowledge_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("button") << "button" << true;
    QTest::newRow("enter") << "enter" << true;
    QTest::newRow("close box") << "close" << true;
    QTest::newRow("button while disabled") << "button" << false;
    QTest::newRow("enter while disabled") << "enter" << false;
    QTest::newRow("close box while disabled") << "close" << false;
    QTest::newRow("escape does nothing") << "escape" << true;
}

void TestUiDisplays::resultAcknowledge()
{
    QFETCH(QString, how);
    QFETCH(bool, enabled);

    TConfirm1Dlg d;
    QCOMPARE(d.windowTitle(), QStringLiteral("マイコンへの書き込み"));
    QCOMPARE(d.OKBtn->text(), QStringLiteral("確認"));
    QVERIFY(d.OKBtn->isDefault());
    QVERIFY(d.windowFlags() & Qt::WindowStaysOnTopHint);

    // OpenFlag starts at 0 so the check below shows that showing alone set it to 1.
    d.OpenFlag = 0;
    d.setEnabled(enabled);
    d.OKBtn->setEnabled(enabled);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.OpenFlag, 1); // showing it starts the wait
    // Focus goes to the default button only when it can take it, so Return reaches it.
    if (enabled)
        d.OKBtn->setFocus();

    if (how == QLatin1String("button"))
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    else if (how == QLatin1String("enter"))
        QTest::keyClick(&d, Qt::Key_Return);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&d, Qt::Key_Escape);
    else
        PressCloseBox(&d);

    // Only an enabled dialog, by button, Return or close box, puts OpenFlag back to 0; e.g. "close
    // box while disabled" leaves it 1 and the close is refused, so the dialog stays visible.
    const bool acknowledged = enabled && how != QLatin1String("escape");
    QCOMPARE(d.OpenFlag, acknowledged ? 0 : 1);
    if (how == QLatin1String("close"))
        QCOMPARE(d.isVisible(), !acknowledged);
}

QTEST_MAIN(TestUiDisplays)
#include "tst_ui_displays.moc"
