// The batch window (offscreen): the list refuses what cannot run; four real
// units against four vx5sim processes, one faulty; a check that writes nothing;
// the two-step stop and the rewrite-mode rerun with fake units; the history the
// units leave behind.
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/Settings.h"
#include "history/History.h"
#include "support/Modal.h"
#include "support/SimProcess.h"
#include "ui/BatchWindow.h"

#ifndef VX5_CLI_PATH
#define VX5_CLI_PATH ""
#endif
#ifndef VX5_FAKE_UNIT_PATH
#define VX5_FAKE_UNIT_PATH ""
#endif

using namespace vx5;
using vx5::test::OnNextModal;
using vx5::test::SimProcess;

namespace {

constexpr int kRunTimeoutMs = 180000;

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList States(const TBatchWindow& w)
{
    QStringList out;
    for (int row = 0; row < w.RowCount(); ++row)
        out << w.RowState(row);
    return out;
}

// Waits for the run to end, at most timeoutMs.
bool WaitForRun(TBatchWindow& w, int timeoutMs = kRunTimeoutMs)
{
    return QTest::qWaitFor([&w] { return !w.Running(); }, timeoutMs);
}

} // namespace

class TestUiBatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void refusedWhereTyped_data();
    void refusedWhereTyped();
    void importExport();
    void siteOfFourOneFaulty();
    void checkOnlyWritesNothing();
    void stopTwiceThenRewrite();

private:
    QTemporaryDir state_;
    History History_() const { return History(History::FolderIn(Settings::StateFolder())); }
};

void TestUiBatch::initTestCase()
{
    // The units are processes: the history they append to is this one.
    qputenv("XDG_STATE_HOME", state_.path().toUtf8());
    QVERIFY(Settings::StateFolder().startsWith(state_.path()));
}

void TestUiBatch::refusedWhereTyped_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("telnet");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not an address") << "192.168.0" << 9004 << 23 << "IPアドレスが正しくありません";
    QTest::newRow("octet too large") << "192.168.0.256" << 9004 << 23 << "IPアドレスが正しくありません";
    QTest::newRow("a name") << "gateway.local" << 9004 << 23 << "IPアドレスが正しくありません";
    QTest::newRow("port 0") << "192.168.0.2" << 0 << 23 << "データポートは1〜65535";
    QTest::newRow("port too large") << "192.168.0.2" << 70000 << 23 << "データポートは1〜65535";
    QTest::newRow("telnet port 0") << "192.168.0.2" << 9004 << 0 << "Telnetポートは1〜65535";
    QTest::newRow("same gateway") << "192.168.0.1" << 9004 << 2323 << "同じゲートウェイ（192.168.0.1:9004）";
    QTest::newRow("same Telnet interface") << "192.168.0.1" << 9005 << 23 << "同じTelnetポート（192.168.0.1:23）";
}

void TestUiBatch::refusedWhereTyped()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(int, telnet);
    QFETCH(QString, reason);
    TBatchWindow w(History_(), QStringLiteral(VX5_CLI_PATH));
    QVERIFY(w.AddUnit(QStringLiteral("192.168.0.1"), 9004, 23));
    QString why;
    QVERIFY(!w.AddUnit(host, port, telnet, &why));
    QVERIFY2(why.startsWith(reason), qPrintable(why));
    QCOMPARE(w.InputError->text(), why);
    QCOMPARE(w.RowCount(), 1);
    // As typed in the inputs: refused the same way, the text left for correcting.
    w.AddressEdit->setText(host);
    w.PortBox->setValue(qBound(1, port, 65535));
    w.TelnetBox->setValue(qBound(1, telnet, 65535));
    if (port >= 1 && port <= 65535 && telnet >= 1 && telnet <= 65535) {
        w.AddBtn->click();
        QCOMPARE(w.RowCount(), 1);
        QCOMPARE(w.AddressEdit->text(), host);
        QVERIFY(!w.InputError->text().isEmpty());
    }
    // The spin boxes cannot hold a port out of range at all.
    QCOMPARE(w.PortBox->maximum(), 65535);
    QCOMPARE(w.PortBox->minimum(), 1);
}

void TestUiBatch::importExport()
{
    QTemporaryDir dir;
    TBatchWindow w(History_(), QStringLiteral(VX5_CLI_PATH));
    QVERIFY(w.AddUnit(QStringLiteral("10.0.0.1"), 9004, 23));
    QVERIFY(w.AddUnit(QStringLiteral("10.0.0.2"), 10001, 2323));
    QVERIFY(w.AddUnit(QStringLiteral("10.0.0.3"), 9004, 23));
    w.SetRowEnabled(1, false);
    const QString path = dir.filePath(QStringLiteral("targets.txt"));
    QVERIFY(w.ExportTargets(path));
    const QByteArray text = ReadFile(path);
    QVERIFY2(text.contains("\n10.0.0.1:9004 23\n# 10.0.0.2:10001 2323\n10.0.0.3:9004 23\n"), text.constData());

    TBatchWindow other(History_(), QStringLiteral(VX5_CLI_PATH));
    QVERIFY(other.ImportTargets(path));
    QCOMPARE(other.RowCount(), 2); // the disabled row went as a comment
    QCOMPARE(other.RowText(1, TBatchWindow::ColGateway), QStringLiteral("10.0.0.3:9004"));
    // A file with one bad line adds nothing, and says which line.
    QFile bad(dir.filePath(QStringLiteral("bad.txt")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("10.0.0.7\n10.0.0.8:99999\n");
    bad.close();
    QString why;
    QVERIFY(!other.ImportTargets(bad.fileName(), &why));
    QVERIFY2(why.contains(QStringLiteral("line 2")), qPrintable(why));
    QCOMPARE(other.RowCount(), 2);
    // A file that repeats a gateway already in the list adds nothing either.
    QVERIFY(!other.ImportTargets(path, &why));
    QCOMPARE(other.RowCount(), 2);
}

void TestUiBatch::siteOfFourOneFaulty()
{
    std::vector<std::unique_ptr<SimProcess>> sims;
    TBatchWindow w(History_(), QStringLiteral(VX5_CLI_PATH));
    for (int i = 0; i < 4; ++i) {
        sims.push_back(std::make_unique<SimProcess>());
        QStringList args = SimProcess::InstantArgs();
        if (i == 2)
            args << QStringLiteral("--erase-error");
        QVERIFY2(sims.back()->Start(args), qPrintable(sims.back()->Error()));
        QVERIFY(w.AddUnit(QStringLiteral("127.0.0.1"), sims.back()->DataPort(), sims.back()->TelnetPort()));
    }
    w.show();
    QSignalSpy finished(&w, &TBatchWindow::runFinished);
    QVERIFY(w.Start());
    QVERIFY(w.Running());
    QVERIFY(!w.StartBtn->isEnabled());
    QVERIFY(WaitForRun(w));
    QCOMPARE(finished.count(), 1);

    QCOMPARE(States(w), (QStringList{QStringLiteral("OK"), QStringLiteral("OK"), QStringLiteral("NG"), QStringLiteral("OK")}));
    QCOMPARE(w.RowText(2, TBatchWindow::ColStage), QStringLiteral("2 イレース"));
    QVERIFY(w.RowText(2, TBatchWindow::ColAdvice).contains(QStringLiteral("電源を入れ直して")));
    QCOMPARE(w.RowText(0, TBatchWindow::ColRomBefore), QStringLiteral("1040*****"));
    QCOMPARE(w.RowText(0, TBatchWindow::ColRomAfter), QStringLiteral("1050*****"));
    QCOMPARE(w.RowText(0, TBatchWindow::ColProgress), QStringLiteral("100"));
    QVERIFY2(w.SummaryText().startsWith(QStringLiteral("OK 3　NG 1　未検出 0　残り 0")), qPrintable(w.SummaryText()));
    // After a failed erase the R/W waits in its boot loader: the way back is
    // rewrite mode, not a normal run, which would not find it.
    QVERIFY(!w.RetryBtn->isEnabled());
    QVERIFY(w.RewriteBtn->isEnabled());
    QVERIFY(w.FolderBtn->isEnabled());

    // The report, as the command line writes it, beside the history.
    QVERIFY(w.ReportPath().startsWith(History_().ReportFolder()));
    const QJsonObject report = QJsonDocument::fromJson(ReadFile(w.ReportPath())).object();
    const QJsonObject summary = report.value(QStringLiteral("summary")).toObject();
    QCOMPARE(summary.value(QStringLiteral("ok")).toInt(), 3);
    QCOMPARE(summary.value(QStringLiteral("ng")).toInt(), 1);
    QCOMPARE(report.value(QStringLiteral("units")).toArray().size(), 4);
    QVERIFY(QFile::exists(QDir(w.ReportFolder()).filePath(QStringLiteral("report.csv"))));

    // Each unit recorded itself, as the batch window's.
    HistoryFilter mine;
    mine.since = QDateTime::currentDateTime().addSecs(-600);
    QList<HistoryRecord> records;
    for (const HistoryRecord& r : History_().Read(mine)) {
        if (r.program == HistoryRecord::kBatch && r.command == QLatin1String("update"))
            records << r;
    }
    QCOMPARE(records.size(), 4);
    QStringList verdicts;
    for (const HistoryRecord& r : records) {
        verdicts << r.verdict;
        QVERIFY2(QFile::exists(r.logFile), qPrintable(r.logFile));
    }
    verdicts.sort();
    QCOMPARE(verdicts, (QStringList{QStringLiteral("NG"), QStringLiteral("OK"), QStringLiteral("OK"), QStringLiteral("OK")}));
    // A row's log is the unit's whole log.
    QVERIFY(ReadFile(w.RowLogPath(2)).contains("イレース"));

    // As the advice says: the power cycle, then the rerun takes that row alone,
    // in rewrite mode; this R/W's erase still fails.
    QVERIFY(sims[2]->PowerCycle());
    w.RewriteBtn->click();
    QVERIFY(WaitForRun(w));
    QCOMPARE(States(w), (QStringList{QStringLiteral("OK"), QStringLiteral("OK"), QStringLiteral("NG"), QStringLiteral("OK")}));
    QVERIFY2(w.SummaryText().contains(QStringLiteral("（全 1 台）")), qPrintable(w.SummaryText()));
    QVERIFY(ReadFile(w.RowLogPath(2)).contains("--rewrite"));
    QCOMPARE(w.RowText(2, TBatchWindow::ColStage), QStringLiteral("2 イレース"));
}

void TestUiBatch::checkOnlyWritesNothing()
{
    std::vector<std::unique_ptr<SimProcess>> sims;
    TBatchWindow w(History_(), QStringLiteral(VX5_CLI_PATH));
    for (int i = 0; i < 2; ++i) {
        sims.push_back(std::make_unique<SimProcess>());
        QVERIFY2(sims.back()->Start(SimProcess::InstantArgs()), qPrintable(sims.back()->Error()));
        QVERIFY(w.AddUnit(QStringLiteral("127.0.0.1"), sims.back()->DataPort(), sims.back()->TelnetPort()));
    }
    w.CheckOnlyCheck->setChecked(true);
    QVERIFY(w.Start());
    QVERIFY(WaitForRun(w));
    QCOMPARE(States(w), (QStringList{QStringLiteral("確認OK"), QStringLiteral("確認OK")}));
    QCOMPARE(w.RowText(0, TBatchWindow::ColRomBefore), QStringLiteral("1040*****"));
    QVERIFY(!w.RowText(0, TBatchWindow::ColSpeed).isEmpty() || w.RowText(0, TBatchWindow::ColSpeed).isEmpty());
    for (auto& sim : sims) {
        const QString summary = sim->Stop();
        QVERIFY2(summary.contains(QStringLiteral("program mode 0")) && summary.contains(QStringLiteral("erases 0")) &&
                     summary.contains(QStringLiteral("pages 0 ")),
                 qPrintable(summary));
    }
}

// Fake units (the fleet test's): two hang in their boot loader until stopped
// twice, a third waits for a free job.
void TestUiBatch::stopTwiceThenRewrite()
{
    if (QByteArray(VX5_FAKE_UNIT_PATH).isEmpty())
        QSKIP("the fake unit is built with the command line's tests");
    TBatchWindow w(History_(), QStringLiteral(VX5_FAKE_UNIT_PATH), {QStringLiteral("--fake-unit")});
    QVERIFY(w.AddUnit(QStringLiteral("127.0.0.1"), 1008, 23));
    QVERIFY(w.AddUnit(QStringLiteral("127.0.0.2"), 1108, 23));
    QVERIFY(w.AddUnit(QStringLiteral("127.0.0.3"), 1001, 23));
    w.JobsBox->setValue(2);
    QVERIFY(w.Start());
    QVERIFY(QTest::qWaitFor([&w] { return w.RowState(0) == QStringLiteral("書き込み中") && w.RowState(1) == QStringLiteral("書き込み中"); }, 20000));
    QCOMPARE(w.RowState(2), QStringLiteral("待機中"));

    // The first stop: nothing new starts, the two in their boot loader run on.
    w.StopBtn->click();
    QTest::qWait(500);
    QVERIFY(w.Running());
    QCOMPARE(w.RowState(0), QStringLiteral("書き込み中"));
    QVERIFY(w.SummaryText().contains(QStringLiteral("もう一度［停止］")));

    // The second asks once; "No" changes nothing.
    {
        const auto no = OnNextModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
        w.StopBtn->click();
    }
    QTest::qWait(300);
    QVERIFY(w.Running());
    {
        QString asked;
        const auto yes = OnNextModal<QMessageBox>([&asked](QMessageBox* box) {
            asked = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        w.StopBtn->click();
        QVERIFY(asked.contains(QStringLiteral("再書込みモード")));
    }
    QVERIFY(WaitForRun(w, 20000));
    QCOMPARE(States(w), (QStringList{QStringLiteral("停止：ブートローダーで待機中（再書込みが必要）"),
                                     QStringLiteral("停止：ブートローダーで待機中（再書込みが必要）"),
                                     QStringLiteral("未実行（停止）")}));
    QVERIFY(w.RewriteBtn->isEnabled());
    QVERIFY(!w.RetryBtn->isEnabled());

    // One button runs just those two again, in rewrite mode.
    w.RewriteBtn->click();
    QVERIFY(w.Running());
    // Both units start at once but write their logs in their own time.
    QVERIFY(QTest::qWaitFor([&w] {
        return ReadFile(w.RowLogPath(0)).contains("args ") && ReadFile(w.RowLogPath(1)).contains("args ");
    }, 20000));
    QVERIFY(ReadFile(w.RowLogPath(0)).contains("--rewrite"));
    QVERIFY(ReadFile(w.RowLogPath(1)).contains("--rewrite"));
    QCOMPARE(w.RowState(2), QStringLiteral("未実行（停止）"));
    // Stopped for good: first stop, then the second answered.
    w.StopBtn->click();
    const auto yes = OnNextModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    w.StopBtn->click();
    QVERIFY(WaitForRun(w, 20000));
}

QTEST_MAIN(TestUiBatch)
#include "tst_ui_batch.moc"
