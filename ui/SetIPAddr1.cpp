// Connection settings dialog: adapter list, matching of the gateway's address to
// an adapter's network, the octets that network fixes, and the rewrite settings.
#include "ui/SetIPAddr1.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

#include "link/Address.h"
#include "ui/ConfErr1.h"
#include "ui/Fonts.h"
#include "ui/Logging.h"
#include "ui/Placement.h"
#include "ui/NetworkSettings.h"
#include "ui/TextFit.h"

namespace vx5 {

namespace {
const QString kCaption = QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定");
const QString kCaptionReWrite = QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定（再書込みモード）");
const QString kModeTitle = QStringLiteral("TCP/IP動作モード（PC側）");
const QString kModeClient = QStringLiteral("クライアント");
const QString kModeServer = QStringLiteral("サーバー");
const QString kDestination = QStringLiteral("接続先");
const QString kIpLabel = QStringLiteral("IPアドレス");
const QString kSeparator = QStringLiteral(":");
const QString kPortLabel = QStringLiteral("ポート番号");
const QString kDefault1 = QStringLiteral("Default1:  10.16.77.170(10777)");
const QString kDefault2 = QStringLiteral("Default2:  192.168.0.1(9004)");
const QString kGridTitle = QStringLiteral("ＰＣのTCP/IPの設定");
const QString kHeaderAddr = QStringLiteral("IP Address");
const QString kHeaderMask = QStringLiteral("NET MASK");
const QString kNetworkButton = QStringLiteral("ネットワーク接続...");
const QString kReWriteButton = QStringLiteral("再書込み設定...");
const QString kSpeedTitle = QStringLiteral("RWの通信スピード");
const QStringList kSpeedItems = {QStringLiteral("9600bps"), QStringLiteral("19.2kbps"), QStringLiteral("38.4kbps")};
const QString kOkCaption = QStringLiteral("接続");
const QString kCancelCaption = QStringLiteral("キャンセル");

constexpr int kClientWidth = 456;
constexpr int kClientHeight = 392;
constexpr int kFormFontPixels = 12;
constexpr int kDefaultsFontPixels = 16;
constexpr int kAddrColumnWidth = 225;
constexpr int kMaskColumnWidth = 175;
constexpr int kOctetsFixedByMask = 3; // the fourth octet is never compared
// Marks a destination text that is not a dotted IPv4 address. The constructor shows it as all-zero
// octets when no adapter exists.
constexpr quint32 kNoTarget = 0xFFFFFFFFu;
constexpr quint32 kLoopback = 0x7F000001u;
constexpr quint8 kFullOctet = 255;
const QColor kSelectedRowColour(0, 255, 255); // aqua

int Octet(quint32 v, int i)
{
    return int((v >> (24 - 8 * i)) & 0xFFu);
}

// No address for anything that is not a dotted IPv4 address.
quint32 ParseTarget(const QString& text)
{
    return ParseIpv4(text).value_or(kNoTarget);
}

QString Dotted(quint32 v)
{
    return QHostAddress(v).toString();
}

bool Matches(const AdapterEntry& e, quint32 target)
{
    if (e.Mask == 0)
        return false;
    for (int i = 0; i < kOctetsFixedByMask; ++i) {
        if (Octet(e.Mask, i) == kFullOctet && Octet(e.Addr, i) != Octet(target, i))
            return false;
    }
    return true;
}

// Spin box from 0 to max at a fixed pixel geometry, as every control of this dialog is placed.
QSpinBox* NumberEdit(QWidget* parent, int max, const QRect& geometry)
{
    auto* box = new QSpinBox(parent);
    box->setRange(0, max);
    box->setSingleStep(1);
    box->setGeometry(geometry);
    return box;
}
} // namespace

// Pairs every IPv4 address of every interface the system reports with its netmask, whatever the
// interface's state. IPv6 entries and the loopback address are skipped.
QVector<AdapterEntry> SystemAdapters()
{
    QVector<AdapterEntry> out;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces) {
        for (const QNetworkAddressEntry& entry : nif.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.toIPv4Address() == kLoopback)
                continue;
            out.push_back({ip.toIPv4Address(), entry.netmask().toIPv4Address()});
        }
    }
    qCDebug(lcUi) << "adapters found:" << out.size();
    return out;
}

TSetIPAddr1Dlg::TSetIPAddr1Dlg(QWidget* owner, const tagTCPIPPara& params, int& reWriteMode, AdapterSource adapters)
    : QDialog(owner, kDialogBorder), Para(params), ReWriteMode(reWriteMode)
{
    BuildControls();

    const quint32 target = ParseTarget(Para.IPAddress);
    FillAdapterList(adapters ? adapters : AdapterSource(SystemAdapters));

    // With adapters, the grid has at least kMinDataRows rows, and rows past the adapters get blank
    // items below. With no adapters, the grid is empty.
    StringGrid1->setRowCount(AdapterList.isEmpty() ? 0 : qMax(int(kMinDataRows), int(AdapterList.size())));
    int matched = -1;
    for (int i = 0; i < AdapterList.size(); ++i) {
        StringGrid1->setItem(i, 0, new QTableWidgetItem(Dotted(AdapterList[i].Addr)));
        StringGrid1->setItem(i, 1, new QTableWidgetItem(Dotted(AdapterList[i].Mask)));
        if (Matches(AdapterList[i], target))
            matched = i; // a later match replaces an earlier one
    }
    for (int r = int(AdapterList.size()); r < StringGrid1->rowCount(); ++r) {
        StringGrid1->setItem(r, 0, new QTableWidgetItem());
        StringGrid1->setItem(r, 1, new QTableWidgetItem());
    }

    // Setting the mode also enables the matching port box, through RGIPModeClick.
    SetRGIPModeItemIndex(Para.IPMode);
    Ed_SPortNum->setValue(Para.ServerPort);
    Ed_CPortNum->setValue(Para.ClientPort);

    if (AdapterList.isEmpty()) {
        // Nothing to tie the address to: every octet stays editable.
        ShowAddress(target == kNoTarget ? 0 : target);
    } else if (matched < 0) {
        // No adapter network holds the destination, so the first adapter row is chosen. Its own
        // address, not the stored destination, goes into the octet boxes.
        SelectedRow_ = 1;
        ShowAddress(AdapterList[0].Addr);
        SetOctetsEnabledByMask(AdapterList[0].Mask);
    } else {
        // SelectedRow_ counts from 1, as the grid click does, so table row r is SelectedRow_ r +
        // 1.
        SelectedRow_ = matched + 1;
        ShowAddress(target);
        SetOctetsEnabledByMask(AdapterList[matched].Mask);
    }
    StringGrid1DrawCell();
}

void TSetIPAddr1Dlg::BuildControls()
{
    // Sized before centring, since CenterOnScreen places the window by its current frame geometry.
    setWindowTitle(kCaption);
    setFixedSize(kClientWidth, kClientHeight);
    CenterOnScreen(this);
    setFont(LayoutFont(kFontPGothic, kFormFontPixels));

    RGIPMode = new QGroupBox(kModeTitle, this);
    RGIPMode->setGeometry(16, 8, 260, 52);
    ModeButtons = new QButtonGroup(this);
    auto* client = new QRadioButton(kModeClient, RGIPMode);
    client->setGeometry(16, 22, 110, 22);
    auto* server = new QRadioButton(kModeServer, RGIPMode);
    server->setGeometry(136, 22, 110, 22);
    ModeButtons->addButton(client, 0);
    ModeButtons->addButton(server, 1);
    // idClicked fires only on a user click. Programmatic changes go through SetRGIPModeItemIndex,
    // which calls RGIPModeClick itself.
    connect(ModeButtons, &QButtonGroup::idClicked, this, [this](int) { RGIPModeClick(); });

    auto* serverPortLabel = new QLabel(kPortLabel, this);
    serverPortLabel->setGeometry(296, 12, 100, 16);
    Ed_SPortNum = NumberEdit(this, kPortMax, QRect(296, 30, 100, 24));

    GroupBox1 = new QGroupBox(kDestination, this);
    GroupBox1->setGeometry(16, 66, 424, 116);
    auto* ipLabel = new QLabel(kIpLabel, GroupBox1);
    ipLabel->setGeometry(16, 20, 120, 16);
    // Each octet box sits 68 pixels right of the last, with a colon label in the gap before boxes
    // 1 to 3.
    for (int i = 0; i < 4; ++i) {
        Ed_CIP[i] = NumberEdit(GroupBox1, kOctetMax, QRect(16 + i * 68, 38, 56, 24));
        if (i > 0) {
            auto* sep = new QLabel(kSeparator, GroupBox1);
            sep->setGeometry(16 + i * 68 - 9, 42, 8, 16);
        }
    }
    // The numbered names point at the same four boxes as Ed_CIP.
    Ed_CIP1 = Ed_CIP[0];
    Ed_CIP2 = Ed_CIP[1];
    Ed_CIP3 = Ed_CIP[2];
    Ed_CIP4 = Ed_CIP[3];
    auto* clientPortLabel = new QLabel(kPortLabel, GroupBox1);
    clientPortLabel->setGeometry(300, 20, 100, 16);
    Ed_CPortNum = NumberEdit(GroupBox1, kPortMax, QRect(300, 38, 100, 24));

    Label2 = new QLabel(kDefault1, GroupBox1);
    Label2->setGeometry(16, 70, 390, 18);
    Label2->setFont(LayoutFont(kFontPGothic, kDefaultsFontPixels));
    Label3 = new QLabel(kDefault2, GroupBox1);
    Label3->setGeometry(16, 90, 390, 18);
    Label3->setFont(LayoutFont(kFontPGothic, kDefaultsFontPixels));

    Label10 = new QLabel(kGridTitle, this);
    Label10->setGeometry(16, 188, 200, 16);

    StringGrid1 = new QTableWidget(0, 2, this);
    StringGrid1->setGeometry(16, 206, 424, 112);
    StringGrid1->setHorizontalHeaderLabels({kHeaderAddr, kHeaderMask});
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(20);
    StringGrid1->setColumnWidth(0, kAddrColumnWidth);
    StringGrid1->setColumnWidth(1, kMaskColumnWidth);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The aqua row is the selection; the view's own highlight would contradict it.
    StringGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    // cellClicked gives a 0-based row, while StringGrid1Click works with 1-based rows.
    connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row, int) { StringGrid1Click(row + 1); });

    BtNetwork = new QPushButton(kNetworkButton, this);
    BtNetwork->setGeometry(16, 326, 150, 25);
    // Not auto-default, so Enter still triggers OK rather than the last focused button.
    BtNetwork->setAutoDefault(false);
    connect(BtNetwork, &QPushButton::clicked, this, &TSetIPAddr1Dlg::BtNetworkClick);

    MnBtErr = new QPushButton(kReWriteButton, this);
    MnBtErr->setGeometry(176, 326, 130, 25);
    MnBtErr->setAutoDefault(false);
    connect(MnBtErr, &QPushButton::clicked, this, &TSetIPAddr1Dlg::MnBtErrClick);

    RGRSSpeed = new QGroupBox(kSpeedTitle, this);
    RGRSSpeed->setGeometry(296, 8, 144, 52);
    auto* speeds = new QButtonGroup(RGRSSpeed);
    for (int i = 0; i < kSpeedItems.size(); ++i)
        speeds->addButton(new QRadioButton(kSpeedItems[i], RGRSSpeed), i);
    connect(speeds, &QButtonGroup::idClicked, this, [this](int) { RGIPModeClick(); });
    // The speed group is built but kept hidden.
    RGRSSpeed->hide();

    OKBtn = new QPushButton(kOkCaption, this);
    OKBtn->setGeometry(276, 360, 75, 25);
    OKBtn->setDefault(true);
    // Copies the controls into Para before accepting, so the edited values are in place once exec
    // returns Accepted.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        OKBtnClick();
        accept();
    });

    CancelBtn = new QPushButton(kCancelCaption, this);
    CancelBtn->setGeometry(364, 360, 75, 25);
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    FitLabels(this);
}

void TSetIPAddr1Dlg::FillAdapterList(const AdapterSource& source)
{
    // Takes the source's entries in order, dropping the loopback address, which a custom source
    // may still supply.
    for (const AdapterEntry& e : source()) {
        if (e.Addr != kLoopback)
            AdapterList.push_back(e);
    }
}

void TSetIPAddr1Dlg::ShowAddress(quint32 addr)
{
    for (int i = 0; i < 4; ++i)
        Ed_CIP[i]->setValue(Octet(addr, i));
}

void TSetIPAddr1Dlg::SetOctetsEnabledByMask(quint32 mask)
{
    for (int i = 0; i < 4; ++i)
        Ed_CIP[i]->setEnabled(Octet(mask, i) != kFullOctet);
}

int TSetIPAddr1Dlg::RGIPModeItemIndex() const
{
    return ModeButtons->checkedId();
}

void TSetIPAddr1Dlg::SetRGIPModeItemIndex(int index)
{
    if (QAbstractButton* b = ModeButtons->button(index)) {
        b->setChecked(true);
    } else if (QAbstractButton* checked = ModeButtons->checkedButton()) {
        // An index outside the items leaves no item chosen, as a radio group does.
        ModeButtons->setExclusive(false);
        checked->setChecked(false);
        ModeButtons->setExclusive(true);
    }
    // With no button checked, checkedId is -1, so RGIPModeClick enables the server port and
    // disables the client port.
    RGIPModeClick();
}

void TSetIPAddr1Dlg::StringGrid1Click(int row)
{
    if (row < 1 || row > AdapterList.size())
        return; // a row without an adapter: nothing to take over
    SelectedRow_ = row;
    StringGrid1DrawCell();
    // The row is 1-based, hence row - 1 into AdapterList.
    const AdapterEntry& e = AdapterList[row - 1];
    ShowAddress(e.Addr);
    SetOctetsEnabledByMask(e.Mask);
}

void TSetIPAddr1Dlg::StringGrid1DrawCell()
{
    // Repaints every cell, padding rows too, so only the SelectedRow_ row is aqua. The text colour
    // is reset to black on each pass.
    for (int r = 0; r < StringGrid1->rowCount(); ++r) {
        for (int c = 0; c < StringGrid1->columnCount(); ++c) {
            if (QTableWidgetItem* item = StringGrid1->item(r, c)) {
                item->setBackground(r + 1 == SelectedRow_ ? QBrush(kSelectedRowColour) : QBrush());
                item->setForeground(QBrush(Qt::black));
            }
        }
    }
}

void TSetIPAddr1Dlg::RGIPModeClick()
{
    // Button id 0 is the client one; only the port of the active mode can be edited.
    const bool client = RGIPModeItemIndex() == 0;
    Ed_CPortNum->setEnabled(client);
    Ed_SPortNum->setEnabled(!client);
}

void TSetIPAddr1Dlg::OKBtnClick()
{
    Para.IPMode = RGIPModeItemIndex();
    Para.ServerPort = Ed_SPortNum->value();
    Para.ClientPort = Ed_CPortNum->value();
    // Octets are packed highest first: boxes 1, 2, 3, 4 give 0x01020304, which Dotted turns back
    // into dotted text. The mask keeps each box to one byte.
    quint32 addr = 0;
    for (int i = 0; i < 4; ++i)
        addr = (addr << 8) | (quint32(Ed_CIP[i]->value()) & 0xFFu);
    Para.IPAddress = Dotted(addr);
}

void TSetIPAddr1Dlg::BtNetworkClick()
{
    OpenNetworkSettings();
}

void TSetIPAddr1Dlg::MnBtErrClick()
{
    // Run modally and deleted once exec returns. ReWriteMode and the caption change only when the
    // dialog is accepted, and a cancel leaves both as they were.
    auto* ConfErrDlg = new TConfErrDlg(this);
    ConfErrDlg->CBReWrite->setChecked(ReWriteMode != 0);
    if (ConfErrDlg->exec() == QDialog::Accepted) {
        const bool ticked = ConfErrDlg->CBReWrite->isChecked();
        ReWriteMode = ticked ? 1 : 0;
        setWindowTitle(ticked ? kCaptionReWrite : kCaption);
    }
    delete ConfErrDlg;
}

bool TSetIPAddr1Dlg::FormCloseQuery()
{
    // Always allows the close; emptying the list is its only effect.
    AdapterList.clear();
    return true;
}

void TSetIPAddr1Dlg::done(int result)
{
    // Every way out (OK, Cancel, Esc or the close box) ends in done, so the adapter list is
    // cleared on each.
    FormCloseQuery();
    QDialog::done(result);
}

} // namespace vx5
