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
constexpr int kFormFontPixels = 12;
} // namespace

QString ProductVersionFromBlock(const QByteArray& block)
{
    const QJsonObject root = QJsonDocument::fromJson(block).object();
    const QJsonValue v = root.value(kStringFileInfo).toObject().value(kJapaneseTable).toObject().value(kProductVersionKey);
    return v.isString() ? v.toString() : QString();
}

QString GetProductVersion()
{
    return ProductVersionFromBlock(LoadResource(kVersionResource));
}

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner, kDialogBorder)
{
    setWindowTitle(kCaption);
    setFixedSize(kClientWidth, kClientHeight);
    CenterOnScreen(this);
    setFont(LayoutFont(kFontPGothic, kFormFontPixels));

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 282, 121);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setGeometry(8, 8, kIconSize, kIconSize);
    ProgramIcon->setPixmap(AppIcon().pixmap(kIconSize, kIconSize));

    ProductName = new QLabel(kProductName, Panel1);
    ProductName->setGeometry(64, 16, 210, 16);

    Version = new QLabel(Panel1);
    Version->setGeometry(64, 44, 210, 16);

    OKButton = new QPushButton(kOkCaption, this);
    OKButton->setGeometry(111, 140, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    OKButton->setFocus();

    FormCreate();
}

void TAboutBox::FormCreate()
{
    Version->setText(kVersionPrefix + GetProductVersion());
}

} // namespace vx5
