// Every text of every dialog, in each state the program puts it in, is shown
// whole: no label, button, check box, radio button, group title, grid cell or
// fixed memo needs more room than its widget gives it in the fonts of this machine.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include "support/ManualClock.h"
#include "support/Modal.h"
#include "ui/About.h"
#include "ui/ConfErr1.h"
#include "ui/ConfirmDlg.h"
#include "ui/Fonts.h"
#include "ui/Guage1.h"
#include "ui/Resources.h"
#include "ui/SetIPAddr1.h"
#include "ui/VX5UpdateForm.h"

using namespace vx5;
using vx5::test::OnNextModal;

namespace {

// The texts the update, the search and the gateway close put into the displays.
const QString kDoNotPowerOff = QStringLiteral("書き込み中は、電源を切らないでください");
const QString kDoneLabel = QStringLiteral("アップデートが正常に終了しました");
const QString kFailedLabel = QStringLiteral("アップデートに失敗しました");
const QString kWaitCaption = QStringLiteral("しばらくお待ちください");
const QString kCheckLine = QStringLiteral("------- Check VX5 R/W ----------");
const QString kCloseWaiting = QStringLiteral("Telnet 終了待ち...");

// Names a widget for a failure line by its object name, or by its class name when it has none,
// followed by the text in quotes; for example, an unnamed label showing OK gives: QLabel "OK".
QString Describe(const QWidget* w, const QString& text)
{
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return QStringLiteral("%1 \"%2\"").arg(name, text);
}

// The widest line of a text as the widget's font draws it; '&' marks a mnemonic.
int TextWidth(const QFontMetrics& fm, const QString& text, bool mnemonic = false)
{
    // Splits on '\n' and keeps the widest line, so "ab\ncdef" measures as "cdef". With mnemonic
    // set, fm.size with Qt::TextShowMnemonic measures the text without its '&' marks, as a button
    // draws it.
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, mnemonic ? fm.size(Qt::TextShowMnemonic, line).width() : fm.horizontalAdvance(line));
    return widest;
}

// The part of a widget's rectangle its window really shows: every ancestor clips it.
QRect Visible(const QWidget* w, QRect r)
{
    // The rectangle starts in w's own coordinates. Each step moves it into the parent's
    // coordinates and cuts it to the parent's rect, so the result is in window coordinates. If w
    // is itself a window, r comes back unchanged.
    for (; !w->isWindow(); w = w->parentWidget())
        r = r.translated(w->pos()) & w->parentWidget()->rect();
    return r;
}

void CheckRoom(QStringList& out, const QWidget* w, const QString& text, int need, int room)
{
    // A text that needs exactly its room passes; only a shortfall of one pixel or more is
    // reported.
    if (need > room)
        out << QStringLiteral("%1 needs %2 px, has %3").arg(Describe(w, text)).arg(need).arg(room);
}

void CheckLabel(QStringList& out, const QLabel* l)
{
    // Word-wrapped labels break their own lines, so their width is not checked; empty labels have
    // nothing to show.
    if (l->text().isEmpty() || l->wordWrap())
        return;
    const QFontMetrics fm(l->font());
    // QLabel indents only the side it is aligned to; a negative indent on a framed
    // label means half an 'x'.
    int indent = l->indent();
    // A negative indent means no explicit indent was set. It then becomes half the width of 'x' on
    // a framed label and nothing on an unframed one.
    if (indent < 0)
        indent = l->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    // The margin is taken from both sides of the visible contents width.
    int room = Visible(l, l->contentsRect()).width() - 2 * l->margin();
    // The indent is subtracted once and only for left or right alignment, so a horizontally
    // centred label loses no room to it.
    if (l->alignment() & (Qt::AlignLeft | Qt::AlignRight))
        room -= indent;
    CheckRoom(out, l, l->text(), TextWidth(fm, l->text()), room);

    // Lines stand as the painter's text layout puts them; their ink must lie
    // inside the contents, to which the painter clips text too big for them.
    const QRect cr = Visible(l, l->contentsRect());
    const QStringList lines = l->text().split(QLatin1Char('\n'));
    // The block height is n lines of fm.height() plus n-1 leadings; two lines of height 16 with
    // leading 1 give 33.
    const int height = int(lines.size()) * fm.height() + int(lines.size() - 1) * fm.leading();
    // The block starts at the top of the contents unless the label aligns it to the bottom or
    // centres it vertically.
    int top = cr.top();
    if (l->alignment() & Qt::AlignBottom)
        top = cr.bottom() + 1 - height;
    else if (l->alignment() & Qt::AlignVCenter)
        top = cr.top() + (cr.height() - height) / 2;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        // tightBoundingRect is relative to the baseline. Line i's baseline lies at top + i *
        // lineSpacing + ascent, so the ink rectangle ends up in the same window coordinates as cr.
        const QRect ink = fm.tightBoundingRect(lines[i]).translated(0, top + i * fm.lineSpacing() + fm.ascent());
        if (ink.top() < cr.top() || ink.bottom() > cr.bottom())
            out << QStringLiteral("%1 needs %2 px of height, has %3")
                       .arg(Describe(l, lines[i]))
                       .arg(qMax(ink.bottom(), cr.bottom()) - qMin(ink.top(), cr.top()) + 1)
                       .arg(cr.height());
    }
}

void CheckButton(QStringList& out, const QAbstractButton* b)
{
    if (b->text().isEmpty())
        return;
    // The option is filled from the button as the style would fill it for painting, so the
    // contents rect below matches what is drawn.
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    // Check boxes and radio buttons have their own contents sub-element. Anything else reaching
    // here is a QPushButton, because Overflows passes only those three classes, which keeps the
    // static_cast valid.
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(b))
        contents = QStyle::SE_RadioButtonContents;
    else
        opt.features = static_cast<const QPushButton*>(b)->isDefault() ? QStyleOptionButton::DefaultButton
                                                                       : QStyleOptionButton::None;
    // The style's contents rect, clipped by every ancestor, is the width the text may use.
    const QRect room = Visible(b, b->style()->subElementRect(contents, &opt, b));
    CheckRoom(out, b, b->text(), TextWidth(b->fontMetrics(), b->text(), true), room.width());
}

void CheckGroupTitle(QStringList& out, const QGroupBox* g)
{
    if (g->title().isEmpty())
        return;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    opt.textAlignment = g->alignment();
    // The style places the title label from the same kind of option it paints with, including the
    // box's alignment.
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    // The title starts where the style puts it and must end inside the box.
    const int room = Visible(g, g->rect()).width() - qMax(0, label.left());
    CheckRoom(out, g, g->title(), TextWidth(g->fontMetrics(), g->title(), true), room);
}

void CheckGrid(QStringList& out, const QTableWidget* t)
{
    // Cells lose the focus frame's horizontal margin plus one pixel on each side; headers lose the
    // header margin on each side.
    const int cellMargin = t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1;
    const int headerMargin = t->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, t->horizontalHeader());
    for (int c = 0; c < t->columnCount(); ++c) {
        // Columns without a header item and empty cells are skipped, since there is no text to
        // fit.
        if (const QTableWidgetItem* h = t->horizontalHeaderItem(c))
            CheckRoom(out, t, h->text(), TextWidth(t->horizontalHeader()->fontMetrics(), h->text()),
                      t->columnWidth(c) - 2 * headerMargin);
        for (int r = 0; r < t->rowCount(); ++r) {
            if (const QTableWidgetItem* i = t->item(r, c))
                CheckRoom(out, t, i->text(), TextWidth(t->fontMetrics(), i->text()),
                          t->columnWidth(c) - 2 * cellMargin);
        }
    }
}

// A fixed memo shows all of its text: no line wrapped, nothing to scroll to.
void CheckMemo(QStringList& out, QPlainTextEdit* m)
{
    for (QTextBlock b = m->document()->begin(); b.isValid(); b = b.next()) {
        // A block whose layout has more than one line was wrapped; blocks not yet laid out have no
        // layout and are skipped.
        if (b.layout() && b.layout()->lineCount() > 1)
            out << QStringLiteral("%1 wraps").arg(Describe(m, b.text()));
    }
    // Any positive scroll range means text lies outside the view. The vertical maximum is reported
    // as the number of hidden lines.
    if (m->verticalScrollBar()->maximum() > 0)
        out << QStringLiteral("%1 hides %2 line(s) below")
                   .arg(Describe(m, m->document()->lastBlock().text()))
                   .arg(m->verticalScrollBar()->maximum());
    if (m->horizontalScrollBar()->maximum() > 0)
        out << QStringLiteral("%1 is cut at the right").arg(Describe(m, m->document()->firstBlock().text()));
}

// Every text of a shown window that does not fit, one line each.
QStringList Overflows(QWidget* window)
{
    // Pending resizes and layouts run first, so every geometry read below is the one on screen.
    QCoreApplication::processEvents();
    QStringList out;
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // Hidden widgets show nothing. Widgets in another top-level window, such as a dialog
        // parented to this one, are checked when that window itself is measured.
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        // Labels are tried first. Only push buttons, check boxes and radio buttons go to
        // CheckButton, and only read-only memos are checked, since an editable one may scroll by
        // design.
        if (auto* l = qobject_cast<QLabel*>(w))
            CheckLabel(out, l);
        else if (auto* b = qobject_cast<QAbstractButton*>(w); b && (qobject_cast<QPushButton*>(w) ||
                                                                   qobject_cast<QCheckBox*>(w) ||
                                                                   qobject_cast<QRadioButton*>(w)))
            CheckButton(out, b);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            CheckGroupTitle(out, g);
        else if (auto* t = qobject_cast<QTableWidget*>(w))
            CheckGrid(out, t);
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w); m && m->isReadOnly())
            CheckMemo(out, m);
    }
    return out;
}

// Four adapters with a /24 mask, ranging from short addresses to a full fifteen-character dotted
// quad, so address displays are measured at their widest. The lambda holds its own copy of the
// list.
AdapterSource FourAdapters()
{
    QVector<AdapterEntry> list;
    for (const char* a : {"192.168.0.10", "10.16.77.5", "172.31.255.254", "255.255.255.255"})
        list.push_back({QHostAddress(QLatin1String(a)).toIPv4Address(), 0xFFFFFF00u});
    return [list] { return list; };
}

} // namespace

class TestUiTextFit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Substitutions are installed once, before any widget is built, so every row measures with the
    // same fonts.
    void initTestCase() { InstallFontSubstitutions(); }
    void init();
    void cleanup();
    void textsShownWhole_data();
    void textsShownWhole();
    void resultDialogKeepsItsDesign();

private:
    // The window in the state of one row, shown; the answer for the modal ones.
    QStringList Run(const QString& dialog, const QString& state);
    QStringList RunResult(const QString& state);
    QStringList RunSettings(const QString& state);

    // form_ is built from *clock_. It is declared after clock_ and reset first in cleanup, so the
    // clock outlives the form in both orders of destruction.
    std::unique_ptr<test::ManualClock> clock_;
    std::unique_ptr<TVX5UpdateForm> form_;
};

void TestUiTextFit::init()
{
    clock_ = std::make_unique<test::ManualClock>();
    form_ = std::make_unique<TVX5UpdateForm>(*clock_, LoadResource(kImageResource), Secrets{});
    form_->SetAdapterSource(FourAdapters());
    // Each row starts from a freshly shown main window.
    form_->show();
}

void TestUiTextFit::cleanup()
{
    form_.reset();
    clock_.reset();
}

void TestUiTextFit::textsShownWhole_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("state");
    // The six states are the result dialog's stages, from the first message to each verdict.
    for (const char* s : {"start", "erase", "write", "verify", "verdict OK", "verdict NG"})
        QTest::newRow(qPrintable(QStringLiteral("result dialog: %1").arg(QLatin1String(s)))) << "result" << s;
    QTest::newRow("wait dialog: search") << "wait" << "search";
    QTest::newRow("wait dialog: gateway close") << "wait" << "gateway close";
    QTest::newRow("settings: as opened") << "settings" << "as opened";
    QTest::newRow("rewrite settings: off") << "settings" << "rewrite off";
    QTest::newRow("rewrite settings: on") << "settings" << "rewrite on";
    QTest::newRow("about box") << "about" << "shown";
    for (const char* s : {"erase", "write", "verify"})
        QTest::newRow(qPrintable(QStringLiteral("main window: %1").arg(QLatin1String(s)))) << "main" << s;
}

void TestUiTextFit::textsShownWhole()
{
    QFETCH(QString, dialog);
    QFETCH(QString, state);
    const QStringList overflows = Run(dialog, state);
    // On failure, every overflow of the row is listed on one line, prefixed with the dialog and
    // state.
    QVERIFY2(overflows.isEmpty(), qPrintable(QStringLiteral("%1 / %2: ").arg(dialog, state) +
                                             overflows.join(QStringLiteral("; "))));
}

QStringList TestUiTextFit::Run(const QString& dialog, const QString& state)
{
    // Any dialog name not handled below falls through to the main window, whose state picks the
    // step title.
    if (dialog == QLatin1String("result"))
        return RunResult(state);
    if (dialog == QLatin1String("settings"))
        return RunSettings(state);
    if (dialog == QLatin1String("wait")) {
        TGuage1Dlg* d;
        if (state == QLatin1String("search")) {
            form_->ShowWait(kWaitCaption, kCheckLine, true);
            d = form_->WaitDialog();
        } else {
            form_->PrepareCloseWait(kWaitCaption, kCloseWaiting);
            // The second wait dialog: the window's other TGuage1Dlg.
            d = nullptr;
            // The close wait dialog is told apart from the search one by elimination. The last
            // TGuage1Dlg child that is not WaitDialog() is taken.
            for (TGuage1Dlg* g : form_->findChildren<TGuage1Dlg*>())
                if (g != form_->WaitDialog())
                    d = g;
            if (!d)
                return {QStringLiteral("no close wait dialog")};
            d->show(); // never shown by the program; what it holds must still fit
        }
        if (!QTest::qWaitForWindowExposed(d))
            return {QStringLiteral("not shown")};
        return Overflows(d);
    }
    if (dialog == QLatin1String("about")) {
        TAboutBox box(form_.get());
        box.show();
        if (!QTest::qWaitForWindowExposed(&box))
            return {QStringLiteral("not shown")};
        return Overflows(&box);
    }
    // The main window's step title during the update.
    const QString title = state == QLatin1String("erase")   ? QStringLiteral("イレース")
                          : state == QLatin1String("write") ? QStringLiteral("ライト")
                                                            : QStringLiteral("ベリファイ");
    form_->SetStepTitle(title);
    form_->SetAddressText(QStringLiteral("00023F00"));
    if (!QTest::qWaitForWindowExposed(form_.get()))
        return {QStringLiteral("not shown")};
    return Overflows(form_.get());
}

// The result dialog as the update drives it through the main window.
QStringList TestUiTextFit::RunResult(const QString& state)
{
    TVX5UpdateForm& f = *form_;
    // The calls follow the update's order: the dialog is created, the warning is set, then the
    // start message, then the message of the chosen stage. Each row therefore sees every text
    // change up to its state.
    f.ResultCreate();
    f.ResultSetLabel2(kDoNotPowerOff);
    f.ResultSetLabel1(QStringLiteral("マイコン書き込み開始..."));
    if (state == QLatin1String("erase")) {
        f.ResultSetLabel1(QStringLiteral("イレース中..."));
    } else if (state == QLatin1String("write")) {
        f.ResultSetLabel1(QStringLiteral("ライト中..."));
    } else if (state == QLatin1String("verify")) {
        f.ResultSetLabel1(QStringLiteral("ベリファイ中..."));
    } else if (state.startsWith(QLatin1String("verdict"))) {
        const bool ok = state.endsWith(QLatin1String("OK"));
        f.ResultSetVerdictStyle(ok);
        f.ResultSetLabel1(ok ? QStringLiteral("OK") : QStringLiteral("NG"));
        f.ResultSetLabel2(ok ? kDoneLabel : kFailedLabel);
        // Only verdict rows restyle the dialog, replace both labels and activate it.
        f.ResultActivate();
    }
    TConfirm1Dlg* d = f.ResultDialog();
    if (!QTest::qWaitForWindowExposed(d))
        return {QStringLiteral("not shown")};
    return Overflows(d);
}

// The settings as the start-up opens them, and the rewrite settings behind them.
QStringList TestUiTextFit::RunSettings(const QString& state)
{
    QStringList out;
    // OnNextModal runs its callback once the next dialog of that type is opened. out is filled
    // inside it because EditConnectionSettings returns only after the dialog closes.
    const auto settings = OnNextModal<TSetIPAddr1Dlg>([&](TSetIPAddr1Dlg* s) {
        if (state == QLatin1String("as opened")) {
            out = Overflows(s);
        } else {
            const auto rewrite = OnNextModal<TConfErrDlg>([&](TConfErrDlg* c) {
                c->CBReWrite->setChecked(state == QLatin1String("rewrite on"));
                out = Overflows(c);
                c->reject();
            });
            // Clicking this button opens the rewrite settings as a nested modal, which the inner
            // callback measures and rejects. Only then does the settings dialog's own reject run.
            s->MnBtErr->click();
        }
        // Rejecting ends the modal loop, so EditConnectionSettings returns and the test can go on.
        s->reject();
    });
    tagTCPIPPara params;
    int mode = 0;
    form_->EditConnectionSettings(params, mode);
    return out;
}

// Growing for the fonts keeps the design: never narrower than designed, Label1
// and "確認" centred, the warning where it was.
void TestUiTextFit::resultDialogKeepsItsDesign()
{
    TVX5UpdateForm& f = *form_;
    f.ResultCreate();
    TConfirm1Dlg* d = f.ResultDialog();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    // The designed size and screen centre are recorded before any text is set, as the reference
    // for every check that follows.
    const QSize designed = d->size();
    const QPoint centre = d->geometry().center();
    f.ResultSetLabel2(kDoNotPowerOff);
    f.ResultSetLabel1(QStringLiteral("マイコン書き込み開始..."));
    QCoreApplication::processEvents();
    QVERIFY(d->width() >= designed.width());
    // A tolerance of one pixel allows for a growth of odd width, which cannot be split evenly
    // between the two sides.
    QVERIFY((d->geometry().center() - centre).manhattanLength() <= 1); // still centred on the screen
    QCOMPARE(d->height(), designed.height());
    QCOMPARE(d->Label2->pos(), QPoint(16, 12));
    QCOMPARE(d->Label1->geometry().center().x(), d->rect().center().x());
    QCOMPARE(d->OKBtn->geometry().center().x(), d->rect().center().x());
    QCOMPARE(d->OKBtn->y(), 156);
    QCOMPARE(d->Label1->y(), 48);

    // A verdict line that fits at the designed size shows at it.
    f.ResultSetVerdictStyle(true);
    f.ResultSetLabel1(QStringLiteral("OK"));
    f.ResultSetLabel2(kDoneLabel);
    // After the long texts, shorter verdict texts bring the dialog back to exactly its designed
    // size rather than leaving it grown.
    QCOMPARE(d->size(), designed);
    QVERIFY((d->geometry().center() - centre).manhattanLength() <= 1);
    QCOMPARE(d->Label1->geometry(), QRect(8, 48, 297, 97));
    QCOMPARE(d->OKBtn->geometry(), QRect(119, 156, 75, 25));
}

// QTEST_MAIN creates the QApplication the widgets need, then runs the slots: initTestCase once,
// and init/cleanup around each test row.
QTEST_MAIN(TestUiTextFit)
#include "tst_ui_textfit.moc"
