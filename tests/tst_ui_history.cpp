// The history view (offscreen): newest first, its filters, a run's log, the CSV,
// the folder's size; and the main window's menu item that opens it.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "history/History.h"
#include "support/ManualClock.h"
#include "ui/HistoryWindow.h"
#include "ui/LogViewer.h"
#include "ui/VX5UpdateForm.h"

using namespace vx5;

namespace {

// A local time, whole hours, on a December day; Record stores it as UTC, while the date filters
// work on local days.
QDateTime Local(int day, int hour)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, 0));
}

// A batch window update of 37 seconds, with no log file or failing stage unless the caller sets
// them.
HistoryRecord Record(const QDateTime& time, const QString& gateway, const QString& verdict)
{
    HistoryRecord r;
    r.time = time.toUTC();
    r.program = HistoryRecord::kBatch;
    r.command = QStringLiteral("update");
    r.gateway = gateway;
    r.verdict = verdict;
    r.seconds = 37;
    return r;
}

// Reads one column top to bottom; every cell of the table must hold an item.
QStringList Column(const QTableWidget* table, int column)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << table->item(row, column)->text();
    return out;
}

} // namespace

class TestUiHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void newestFirst();
    void filters_data();
    void filters();
    void logOfARow();
    void csvIsWhatIsShown();
    void summary();
    void openedFromTheMainWindow();

private:
    // Held by pointer so init(), run before each test function, can give each one a fresh folder
    // and history.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<History> history_;
    QString log_;
};

void TestUiHistory::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // The 50 is the log limit the summary reports as "上限 50 件".
    history_ = std::make_unique<History>(dir_->path(), 50);
    // Four records are appended out of time order: day 11 9:00 OK, day 13 8:00 NOT FOUND, day 12
    // 10:00 NG with a log, day 12 15:00 OK on port 9005; newest first they read 13 08, 12 15, 12
    // 10, 11 09.
    HistoryRecord withLog = Record(Local(12, 10), QStringLiteral("192.168.0.11:9004"), QStringLiteral("NG"));
    withLog.failStage = 2;
    // The path comes from the history itself, so the file sits where the history counts its logs
    // ("ログ 1 件").
    log_ = history_->NewLogPath(withLog.gateway);
    QFile f(log_);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[10:00:01.000] イレース   : NG\n");
    f.close();
    withLog.logFile = log_;
    HistoryRecord gone = Record(Local(11, 9), QStringLiteral("192.168.0.10:9004"), QStringLiteral("OK"));
    // This path is never written, so the row shows the log as removed.
    gone.logFile = dir_->filePath(QStringLiteral("history/logs/removed.log"));
    QVERIFY(history_->Append(gone));
    QVERIFY(history_->Append(Record(Local(13, 8), QStringLiteral("192.168.0.100:9004"), QStringLiteral("NOT FOUND"))));
    QVERIFY(history_->Append(withLog));
    QVERIFY(history_->Append(Record(Local(12, 15), QStringLiteral("192.168.0.10:9005"), QStringLiteral("OK"))));
}

void TestUiHistory::newestFirst()
{
    THistoryWindow w(*history_);
    QCOMPARE(Column(w.Table, THistoryWindow::ColGateway),
             (QStringList{QStringLiteral("192.168.0.100:9004"), QStringLiteral("192.168.0.10:9005"),
                          QStringLiteral("192.168.0.11:9004"), QStringLiteral("192.168.0.10:9004")}));
    QCOMPARE(w.Table->item(0, THistoryWindow::ColTime)->text(), QStringLiteral("2026/12/13 08:00:00"));
    QCOMPARE(w.Table->item(2, THistoryWindow::ColStage)->text(), QStringLiteral("2 イレース"));
    QCOMPARE(w.Table->item(2, THistoryWindow::ColProgram)->text(), QStringLiteral("一括画面"));
    QCOMPARE(w.Table->item(2, THistoryWindow::ColLog)->text(), QStringLiteral("あり"));
    QCOMPARE(w.Table->item(3, THistoryWindow::ColLog)->text(), QStringLiteral("削除済み"));
    // The NOT FOUND record was given no log file at all, so its cell is empty.
    QCOMPARE(w.Table->item(0, THistoryWindow::ColLog)->text(), QString());
    // The hosts met, to choose from.
    QStringList hosts;
    for (int i = 0; i < w.GatewayBox->count(); ++i)
        hosts << w.GatewayBox->itemText(i);
    QCOMPARE(hosts, (QStringList{QStringLiteral("すべて"), QStringLiteral("192.168.0.10"), QStringLiteral("192.168.0.100"),
                                 QStringLiteral("192.168.0.11")}));
}

// A host alone matches it on every port, a host with a port only that one; dates are whole local
// days, both ends included, so day 12 to day 12 gives the 15:00 and 10:00 records.
void TestUiHistory::filters_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("expected");
    const QString a = QStringLiteral("192.168.0.10:9004");
    const QString a2 = QStringLiteral("192.168.0.10:9005");
    const QString b = QStringLiteral("192.168.0.11:9004");
    const QString c = QStringLiteral("192.168.0.100:9004");
    QTest::newRow("a host, both ports") << "192.168.0.10" << "" << QDate() << QDate() << QStringList{a2, a};
    QTest::newRow("typed host and port") << "192.168.0.10:9005" << "" << QDate() << QDate() << QStringList{a2};
    QTest::newRow("verdict") << "" << "OK" << QDate() << QDate() << QStringList{a2, a};
    QTest::newRow("one day, local dates") << "" << "" << QDate(2026, 12, 12) << QDate(2026, 12, 12) << QStringList{a2, b};
    QTest::newRow("from a day on") << "" << "" << QDate(2026, 12, 12) << QDate() << QStringList{c, a2, b};
    QTest::newRow("up to a day") << "" << "" << QDate() << QDate(2026, 12, 11) << QStringList{a};
    QTest::newRow("all three") << "192.168.0.10" << "OK" << QDate(2026, 12, 12) << QDate() << QStringList{a2};
    // From day 13 on only the NOT FOUND record is left, and it is not NG, so nothing is shown.
    QTest::newRow("none") << "" << "NG" << QDate(2026, 12, 13) << QDate() << QStringList{};
}

void TestUiHistory::filters()
{
    QFETCH(QString, gateway);
    QFETCH(QString, verdict);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, expected);
    THistoryWindow w(*history_);
    // As the operator does it: the combo boxes, the date boxes.
    w.GatewayBox->setCurrentText(gateway.isEmpty() ? QStringLiteral("すべて") : gateway);
    w.VerdictBox->setCurrentIndex(verdict.isEmpty() ? 0 : w.VerdictBox->findText(verdict));
    w.SetDateRange(from, to);
    QCOMPARE(Column(w.Table, THistoryWindow::ColGateway), expected);
    QCOMPARE(w.Shown().size(), expected.size());
    // The summary counts the rows shown against all four records.
    QVERIFY(w.SummaryText().startsWith(QStringLiteral("%1 件表示（全 4 件）").arg(expected.size())));
    // Back to everything.
    w.SetGatewayFilter(QString());
    w.SetVerdictFilter(QString());
    w.SetDateRange(QDate(), QDate());
    QCOMPARE(w.Table->rowCount(), 4);
}

void TestUiHistory::logOfARow()
{
    THistoryWindow w(*history_);
    w.show();
    // Row 2 is the NG record whose log exists, row 3 the one whose log was never written, and row
    // 4 lies past the last row, so no viewer opens.
    TLogViewer* viewer = w.OpenLog(2);
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->Text(), QStringLiteral("[10:00:01.000] イレース   : NG\n"));
    QVERIFY(viewer->windowTitle().contains(QStringLiteral("192.168.0.11:9004")));
    TLogViewer* gone = w.OpenLog(3);
    QVERIFY(gone->Text().startsWith(QStringLiteral("ログファイルがありません")));
    QVERIFY(!w.OpenLog(4));
    // A double click opens the row's log too.
    const int before = int(w.findChildren<TLogViewer*>().size());
    // The signal is emitted directly; each double click adds one more viewer as the window's
    // child.
    Q_EMIT w.Table->cellDoubleClicked(2, 0);
    QCOMPARE(int(w.findChildren<TLogViewer*>().size()), before + 1);
}

void TestUiHistory::csvIsWhatIsShown()
{
    THistoryWindow w(*history_);
    // "ok" in lower case still selects the two OK records.
    w.SetVerdictFilter(QStringLiteral("ok"));
    const QString path = dir_->filePath(QStringLiteral("out.csv"));
    QVERIFY(w.ExportCsv(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray csv = f.readAll();
    QCOMPARE(csv, HistoryCsv(w.Shown()));
    // The export must equal HistoryCsv of exactly the rows shown; three line ends for two rows
    // means one line more than the rows.
    QCOMPARE(csv.count('\n'), 3);
    // A folder that does not exist makes the export fail.
    QVERIFY(!w.ExportCsv(dir_->filePath(QStringLiteral("no/such/folder/out.csv"))));
}

void TestUiHistory::summary()
{
    THistoryWindow w(*history_);
    const QString text = w.SummaryText();
    // Only one log file exists, since the removed one was never written, so the summary reads one
    // log of the limit of 50.
    QVERIFY2(text.contains(SizeText(history_->FolderBytes())), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("ログ 1 件（上限 50 件）")), qPrintable(text));
    QCOMPARE(w.Summary->text(), text);
    // Sizes below 1 MB are shown in KB, e.g. 512 bytes as 0.5 KB; 5 MB plus 512 KB is 5.5 MB.
    QCOMPARE(SizeText(512), QStringLiteral("0.5 KB"));
    QCOMPARE(SizeText(300 * 1024), QStringLiteral("300 KB"));
    QCOMPARE(SizeText(5 * 1024 * 1024 + 512 * 1024), QStringLiteral("5.5 MB"));
}

void TestUiHistory::openedFromTheMainWindow()
{
    test::ManualClock clock(0, 1);
    TVX5UpdateForm form(clock, QByteArray(), Secrets());
    QAction* item = form.HistoryAction();
    QVERIFY(item);
    QVERIFY(!item->isEnabled()); // no history given: nothing to show
    QCOMPARE(item->text(), QStringLiteral("アップデート履歴(&R)..."));

    // Giving the form a history is what enables the menu item.
    form.SetHistory(*history_, false);
    QVERIFY(item->isEnabled());
    // It sits in the file menu, before "終了", which keeps its place at the end.
    QMenu* file = form.menuBar()->actions().constFirst()->menu();
    QVERIFY(file->actions().contains(item));
    QCOMPARE(file->actions().constLast()->text(), QStringLiteral("終了(&X)"));
    // The update command keeps its shortcut; this item takes none.
    QVERIFY(item->shortcut().isEmpty());
    // Usable while the update command is refused (after NG).
    form.SetUpdateCommandEnabled(false);
    QVERIFY(item->isEnabled());

    // The first trigger builds and shows the view; the second, below, must bring back the same
    // one, not make another.
    item->trigger();
    THistoryWindow* view = form.HistoryWindow();
    QVERIFY(view);
    QVERIFY(view->isVisible());
    QCOMPARE(view->Table->rowCount(), 4);
    item->trigger();
    QCOMPARE(form.HistoryWindow(), view); // one view, brought to the front
}

QTEST_MAIN(TestUiHistory)
#include "tst_ui_history.moc"
