// Connection settings, rewrite settings and about box: adapter matching, locked
// octets, grid clicks, confirm, mode radios, rewrite caption, version text.
#include <QCheckBox>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include "support/Modal.h"
#include "ui/About.h"
#include "ui/ConfErr1.h"
#include "ui/Fonts.h"
#include "ui/SetIPAddr1.h"

using namespace vx5;
using vx5::test::OnNextModal;

namespace {

// Settings dialog title in normal mode; reWriteCaption() checks that it switches to the next title
// only after rewrite mode is confirmed.
const QString kCaptionPlain = QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定");
const QString kCaptionReWrite = QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定（再書込みモード）");

// "a.b.c.d/m.m.m.m" entries.
QVector<AdapterEntry> Adapters(const QStringList& list)
{
    QVector<AdapterEntry> out;
    for (const QString& s : list) {
        // Splits each entry at '/'; both the address and the mask are converted by QHostAddress.
        const QStringList parts = s.split(QLatin1Char('/'));
        out.push_back({QHostAddress(parts[0]).toIPv4Address(), QHostAddress(parts[1]).toIPv4Address()});
    }
    return out;
}

QString Octets(const TSetIPAddr1Dlg& d)
{
    QStringList o;
    for (int i = 0; i < 4; ++i)
        o << QString::number(d.OctetBox(i)->value());
    return o.join(QLatin1Char('.'));
}

// One character per octet box, '1' meaning editable. For example "0001" under a /24 mask leaves
// only the last octet editable.
QString EnabledMap(const TSetIPAddr1Dlg& d)
{
    QString s;
    for (int i = 0; i < 4; ++i)
        s += d.OctetBox(i)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// gridRow counts from 1, so it is shifted to a 0-based model row. The click goes to the centre of
// the cell in viewport coordinates, which needs the dialog shown and laid out.
void ClickRow(TSetIPAddr1Dlg& d, int gridRow)
{
    QTableWidget* g = d.StringGrid1;
    const QRect r = g->visualRect(g->model()->index(gridRow - 1, 0));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

// Each slot builds its own dialog on the stack, so no state is shared between slots.
class TestUiSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InstallFontSubstitutions(); }

    void matching_data();
    void matching();
    void clickRow_data();
    void clickRow();
    void confirmStoresParams();
    void modeRadios();
    void reWriteCaption_data();
    void reWriteCaption();
    void aboutBox();
    void productVersion_data();
    void productVersion();
};

void TestUiSettings::matching_data()
{
    // Columns: rows is the grid's row count, and selected is the highlighted row counted from 1,
    // with 0 meaning none. shown is the octets displayed and enabled is the editable map.
    QTest::addColumn<QStringList>("adapters");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("enabled");

    const QStringList two = {"192.168.0.10/255.255.255.0", "10.16.77.20/255.255.255.0"};
    // An empty or unparsable address falls back to the first adapter, showing that adapter's own
    // address.
    QTest::newRow("empty address: first adapter") << two << "" << 4 << 1 << "192.168.0.10" << "0001";
    QTest::newRow("malformed address: first adapter") << two << "10.16.x.1" << 4 << 1 << "192.168.0.10" << "0001";
    // The address is in the second adapter's /24 net, so row 2 is selected and the address is kept
    // as given.
    QTest::newRow("in second /24") << two << "10.16.77.170" << 4 << 2 << "10.16.77.170" << "0001";
    // A /16 mask leaves the last two octets editable, giving "0011".
    QTest::newRow("mask 255.255.0.0") << QStringList{"172.16.5.9/255.255.0.0"} << "172.16.200.3" << 4 << 1
                                      << "172.16.200.3" << "0011";
    // When two adapters' nets contain the address, the later row, 3, is selected.
    QTest::newRow("two matches: later row")
        << QStringList{"192.168.0.10/255.255.255.0", "10.0.0.1/255.0.0.0", "192.168.0.77/255.255.255.0"}
        << "192.168.0.1" << 4 << 3 << "192.168.0.1" << "0001";
    // An all-zero mask would contain every address, yet that row is not matched, so the dialog
    // falls back to row 1.
    QTest::newRow("zero mask never matches") << QStringList{"192.168.0.10/255.255.255.0", "10.1.1.1/0.0.0.0"}
                                             << "10.1.1.5" << 4 << 1 << "192.168.0.10" << "0001";
    // The loopback adapter gets no row, so the other adapter becomes row 1 and its address is
    // shown.
    QTest::newRow("loopback left out") << QStringList{"127.0.0.1/255.0.0.0", "192.168.0.10/255.255.255.0"}
                                       << "127.0.0.1" << 4 << 1 << "192.168.0.10" << "0001";
    // One to three adapters still give four rows; here six adapters give six rows and the match is
    // the last one.
    QTest::newRow("six adapters, match on the sixth")
        << QStringList{"10.0.1.1/255.255.255.0", "10.0.2.1/255.255.255.0", "10.0.3.1/255.255.255.0",
                       "10.0.4.1/255.255.255.0", "10.0.5.1/255.255.255.0", "10.0.6.1/255.255.255.0"}
        << "10.0.6.9" << 6 << 6 << "10.0.6.9" << "0001";
    // With no adapters the grid is empty, nothing is selected, every octet is editable and the
    // given address is shown as is.
    QTest::newRow("no adapter: all editable") << QStringList{} << "192.168.0.1" << 0 << 0 << "192.168.0.1" << "1111";
    // With no address either, the octets read 0.0.0.0.
    QTest::newRow("no adapter, no address") << QStringList{} << "" << 0 << 0 << "0.0.0.0" << "1111";
}

void TestUiSettings::matching()
{
    QFETCH(QStringList, adapters);
    QFETCH(QString, address);
    QFETCH(int, rows);
    QFETCH(int, selected);
    QFETCH(QString, shown);
    QFETCH(QString, enabled);

    int mode = 0;
    tagTCPIPPara p;
    p.IPAddress = address;
    const auto list = Adapters(adapters);
    // The dialog takes the parameters, the rewrite mode by reference and an adapter source that
    // returns a copy of the list.
    TSetIPAddr1Dlg d(nullptr, p, mode, [list] { return list; });

    QCOMPARE(d.StringGrid1->rowCount(), rows);
    QCOMPARE(d.SelectedRow(), selected);
    QCOMPARE(Octets(d), shown);
    QCOMPARE(EnabledMap(d), enabled);
    for (int r = 0; r < d.StringGrid1->rowCount(); ++r) {
        QTableWidgetItem* item = d.StringGrid1->item(r, 0);
        QVERIFY(item->text() != QLatin1String("127.0.0.1"));
        // A row counts as highlighted only if its brush is set and aqua; exactly the selected row
        // may have it.
        const bool aqua = item->background().style() != Qt::NoBrush && item->background().color() == QColor(0, 255, 255);
        QCOMPARE(aqua, r + 1 == selected);
    }
    QCOMPARE(d.StringGrid1->horizontalHeaderItem(0)->text(), QStringLiteral("IP Address"));
    QCOMPARE(d.StringGrid1->horizontalHeaderItem(1)->text(), QStringLiteral("NET MASK"));
}

// Two adapters, the address in the first one's net; rows 3 and 4 are empty.
void TestUiSettings::clickRow_data()
{
    QTest::addColumn<int>("gridRow");
    QTest::addColumn<int>("lastOctet"); // typed before the click; -1: none
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("enabled");
    // Clicking the second adapter's row selects it, shows its address and applies its /16 lock.
    QTest::newRow("adapter row") << 2 << -1 << 2 << "172.20.3.4" << "0011";
    // Row 4 has no adapter: the click changes nothing, and the 77 typed beforehand survives.
    QTest::newRow("empty row keeps selection and octets") << 4 << 77 << 1 << "192.168.0.77" << "0001";
}

void TestUiSettings::clickRow()
{
    QFETCH(int, gridRow);
    QFETCH(int, lastOctet);
    QFETCH(int, selected);
    QFETCH(QString, shown);
    QFETCH(QString, enabled);

    int mode = 0;
    tagTCPIPPara p;
    p.IPAddress = QStringLiteral("192.168.0.1");
    const auto list = Adapters({"192.168.0.10/255.255.255.0", "172.20.3.4/255.255.0.0"});
    TSetIPAddr1Dlg d(nullptr, p, mode, [list] { return list; });
    // Shown and exposed so that visualRect gives real cell positions for the click.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(EnabledMap(d), QStringLiteral("0001"));
    if (lastOctet >= 0)
        d.Ed_CIP4->setValue(lastOctet);

    ClickRow(d, gridRow);
    QCOMPARE(d.SelectedRow(), selected);
    QCOMPARE(Octets(d), shown);
    QCOMPARE(EnabledMap(d), enabled);
    for (int r = 0; r < d.StringGrid1->rowCount(); ++r) {
        const QBrush background = d.StringGrid1->item(r, 0)->background();
        if (r + 1 == selected)
            QCOMPARE(background.color(), QColor(0, 255, 255));
        else
            QCOMPARE(background.style(), Qt::NoBrush);
    }
}

void TestUiSettings::confirmStoresParams()
{
    int mode = 0;
    tagTCPIPPara p;
    // ServerPort is not in the dialog's edits here; it must come through unchanged.
    p.ServerPort = 5000;
    const QVector<AdapterEntry> none;
    // With no adapters all four octets are editable, so each can be set.
    TSetIPAddr1Dlg d(nullptr, p, mode, [none] { return none; });
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Spin-box limits: octets go up to 255 and both ports up to 64000.
    QCOMPARE(d.Ed_CIP1->maximum(), 255);
    QCOMPARE(d.Ed_CPortNum->maximum(), 64000);
    QCOMPARE(d.Ed_SPortNum->maximum(), 64000);
    const int values[4] = {192, 168, 0, 1};
    for (int i = 0; i < 4; ++i)
        d.OctetBox(i)->setValue(values[i]);
    d.Ed_CPortNum->setValue(9004);
    // OK accepts the dialog and stores the octets as one dotted address.
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.Params().IPAddress, QStringLiteral("192.168.0.1"));
    QCOMPARE(d.Params().ClientPort, 9004);
    QCOMPARE(d.Params().ServerPort, 5000);
    QCOMPARE(d.Params().IPMode, 0);
}

// The two mode radios are exclusive: index 0 enables only the client port, index 1 only the server
// port.
void TestUiSettings::modeRadios()
{
    int mode = 0;
    tagTCPIPPara p;
    const QVector<AdapterEntry> none;
    TSetIPAddr1Dlg d(nullptr, p, mode, [none] { return none; });
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const auto radios = d.RGIPMode->findChildren<QRadioButton*>();
    QCOMPARE(radios.size(), 2);
    QVERIFY(d.Ed_CPortNum->isEnabled());
    QVERIFY(!d.Ed_SPortNum->isEnabled());

    QTest::mouseClick(radios[1], Qt::LeftButton);
    QCOMPARE(d.RGIPModeItemIndex(), 1);
    QVERIFY(!d.Ed_CPortNum->isEnabled());
    QVERIFY(d.Ed_SPortNum->isEnabled());

    QTest::mouseClick(radios[0], Qt::LeftButton);
    QCOMPARE(d.RGIPModeItemIndex(), 0);
    QVERIFY(d.Ed_CPortNum->isEnabled());
    QVERIFY(!d.Ed_SPortNum->isEnabled());
}

// Steps: "on" / "off" sets the box, ":ok" / ":cancel" closes the dialog; the
// expected tick state when the dialog opens follows in brackets, e.g. "on:ok[0]".
void TestUiSettings::reWriteCaption_data()
{
    QTest::addColumn<int>("initialMode");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("caption");

    QTest::newRow("tick, confirm") << 0 << QStringList{"on:ok[0]"} << 1 << kCaptionReWrite;
    QTest::newRow("tick, cancel") << 0 << QStringList{"on:cancel[0]"} << 0 << kCaptionPlain;
    QTest::newRow("tick twice") << 0 << QStringList{"on:ok[0]", "on:ok[1]"} << 1 << kCaptionReWrite;
    QTest::newRow("from mode 1, untick") << 1 << QStringList{"off:ok[1]"} << 0 << kCaptionPlain;
    QTest::newRow("tick, then untick") << 0 << QStringList{"on:ok[0]", "off:ok[1]"} << 0 << kCaptionPlain;
    QTest::newRow("tick, then cancel keeps caption") << 0 << QStringList{"on:ok[0]", "off:cancel[1]"} << 1
                                                     << kCaptionReWrite;
}

void TestUiSettings::reWriteCaption()
{
    QFETCH(int, initialMode);
    QFETCH(QStringList, steps);
    QFETCH(int, mode);
    QFETCH(QString, caption);

    // Passed by reference; the dialog writes the confirmed rewrite mode back into this variable.
    int reWriteMode = initialMode;
    tagTCPIPPara p;
    const QVector<AdapterEntry> none;
    TSetIPAddr1Dlg d(nullptr, p, reWriteMode, [none] { return none; });
    // The title is plain at construction even when initialMode is 1.
    QCOMPARE(d.windowTitle(), kCaptionPlain);
    for (const QString& step : steps) {
        const bool tick = step.startsWith(QLatin1String("on"));
        const bool ok = step.contains(QLatin1String(":ok"));
        const bool expectTicked = step.endsWith(QLatin1String("[1]"));
        // Starts as the opposite of the expected value, so the check fails if the handler never
        // runs.
        bool sawTicked = !expectTicked;
        const auto answer = OnNextModal<TConfErrDlg>([&](TConfErrDlg* dlg) {
            sawTicked = dlg->CBReWrite->isChecked();
            QCOMPARE(dlg->windowTitle(), QStringLiteral("書き込みエラー時の設定"));
            QCOMPARE(dlg->OKBtn->text(), QStringLiteral("設定"));
            QCOMPARE(dlg->CancelBtn->text(), QStringLiteral("キャンセル"));
            dlg->CBReWrite->setChecked(tick);
            QTest::mouseClick(ok ? dlg->OKBtn : dlg->CancelBtn, Qt::LeftButton);
        });
        // The click opens the rewrite dialog modally; the armed handler answers it before the
        // click returns.
        QTest::mouseClick(d.MnBtErr, Qt::LeftButton);
        QCOMPARE(sawTicked, expectTicked);
    }
    // Mode and title follow the last confirmed choice; a cancel leaves both as they were.
    QCOMPARE(reWriteMode, mode);
    QCOMPARE(d.windowTitle(), caption);
}

void TestUiSettings::aboutBox()
{
    TAboutBox box;
    QCOMPARE(box.windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    QCOMPARE(box.Version->text(), QStringLiteral("VX5Update   Version 1.0.5"));
    QCOMPARE(box.ProductName->text(), QStringLiteral("VX5ファームウェアアップデートツール"));
    QCOMPARE(GetProductVersion(), QStringLiteral("1.0.5"));

    // The advice text has nine lines, and the empty fifth line separates the ticked case from the
    // unticked one.
    TConfErrDlg conf;
    const QStringList advice = conf.Memo1->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(advice.size(), 9);
    QCOMPARE(advice[1], QStringLiteral("　・上のチェックボックスにチェックをいれる"));
    QCOMPARE(advice[4], QString());
    QCOMPARE(advice[6], QStringLiteral("　・上のチェックボックスにチェックをいれない"));
}

void TestUiSettings::productVersion_data()
{
    // Only the first row's table key, with a ProductVersion entry, yields a version. Other table
    // keys, a missing entry, an empty block and unparsable bytes all give an empty string.
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("version");
    QTest::newRow("japanese table") << QByteArray(R"({"StringFileInfo":{"041103a4":{"ProductVersion":"2.3.4"}}})")
                                    << "2.3.4";
    QTest::newRow("only english table") << QByteArray(R"({"StringFileInfo":{"040904b0":{"ProductVersion":"2.3.4"}}})")
                                        << "";
    QTest::newRow("japanese, unicode code page")
        << QByteArray(R"({"StringFileInfo":{"041104b0":{"ProductVersion":"2.3.4"}}})") << "";
    QTest::newRow("entry missing") << QByteArray(R"({"StringFileInfo":{"041103a4":{"FileVersion":"2.3.4.0"}}})")
                                   << "";
    QTest::newRow("no block") << QByteArray() << "";
    QTest::newRow("garbage") << QByteArray("\x01\x02not json") << "";
}

void TestUiSettings::productVersion()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, version);
    QCOMPARE(ProductVersionFromBlock(block), version);
}

QTEST_MAIN(TestUiSettings)
#include "tst_ui_settings.moc"
