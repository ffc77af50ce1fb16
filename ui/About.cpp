// Layout of the about box and the version lookup in the embedded version block.
#include "ui/About.h"

#include <QFrame>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include "ui/AppIcon.h"
#include "ui/Fonts.h"
#include "ui/Placement.h"
#include "ui/Resources.h"
#include "ui/TextFit.h"

namespace vx5 {

namespace {
const QString kCaption = QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報");
const QString kProductName = QStringLiteral("VX5ファームウェアアップデートツール");
const QString kVersionPrefix = QStringLiteral("VX5Update   Version ");
const QString kOkCaption = QStringLiteral("OK");
const QString kStringFileInfo = QStringLiteral("StringFileInfo");
const QString kJapaneseTable = QStringLiteral("041103a4");
const QString kProductVersionKey = QStringLiteral("ProductVersion");
constexpr int kClientWidth = 298;
constexpr int kClientHeight = 176;
constexpr int kIconSize = 41;
const QRect kPanelRect(8, 8, 282, 121);
const QRect kProductNameRect(64, 16, 210, 16);
const QRect kVersionRect(64, 44, 210, 16);
const QRect kOkRect(111, 140, 75, 25);
constexpr int kFormFontPixels = 12;
} // namespace

// Parses the block as JSON and walks StringFileInfo, then the table, then ProductVersion. Bad JSON
// yields an empty object, and so does each missing level. Any gap in the chain, or a value that is
// not a string, therefore ends in an empty QString rather than an error.
QString ProductVersionFromBlock(const QByteArray& block)
{
    const QJsonObject root = QJsonDocument::fromJson(block).object();
    const QJsonValue v = root.value(kStringFileInfo).toObject().value(kJapaneseTable).toObject().value(kProductVersionKey);
    return v.isString() ? v.toString() : QString();
}

QString GetProductVersion()
{
    // The block is loaded anew on every call; nothing is cached.
    return ProductVersionFromBlock(LoadResource(kVersionResource));
}

// The controls get fixed pixel rectangles first. FormCreate then sets the version text, and
// FitToTexts measures both texts and widens what they need. CenterOnScreen runs last so it centres
// the final size.
TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner, kDialogBorder)
{
    setWindowTitle(kCaption);
    setFont(LayoutFont(kFontPGothic, kFormFontPixels));

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(kPanelRect);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setGeometry(8, 8, kIconSize, kIconSize);
    ProgramIcon->setPixmap(AppIcon().pixmap(kIconSize, kIconSize));

    ProductName = new QLabel(kProductName, Panel1);
    ProductName->setGeometry(kProductNameRect);

    Version = new QLabel(Panel1);
    Version->setGeometry(kVersionRect);

    OKButton = new QPushButton(kOkCaption, this);
    OKButton->setGeometry(kOkRect);
    // Default plus focus make Enter press OK, which accepts the dialog.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    OKButton->setFocus();

    FormCreate();
    FitToTexts();
    CenterOnScreen(this);
}

void TAboutBox::FormCreate()
{
    // An empty version leaves just the prefix on the label.
    Version->setText(kVersionPrefix + GetProductVersion());
}

// The two lines grow to their texts, into the panel's margin first; only what
// the panel's inside cannot hold widens the panel and the window, "OK" staying
// in the middle.
void TAboutBox::FitToTexts()
{
    FitLabel(ProductName, kProductNameRect);
    FitLabel(Version, kVersionRect);
    const int right = qMax(ProductName->geometry().right(), Version->geometry().right());
    // The labels are children of Panel1, so their rectangles and contentsRect share its
    // coordinates. Example: if the longer label ends at x 300 and the inside ends at 280, grow is
    // 20. The panel becomes 302 wide, OK moves 10 to x 121, and the window becomes 318 wide. A
    // label that still fits gives 0 and the stock sizes.
    const int grow = qMax(0, right - Panel1->contentsRect().right());
    Panel1->resize(kPanelRect.width() + grow, kPanelRect.height());
    OKButton->move(kOkRect.left() + grow / 2, kOkRect.top());
    setFixedSize(kClientWidth + grow, kClientHeight);
}

} // namespace vx5
