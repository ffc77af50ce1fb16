/*
 * Reads a log file into a read-only, unwrapped text box inside a resizable dialog with one close
 * button. ReadLogText turns an empty path, a missing file or an unopenable one into a one-line
 * message. The constructor builds the controls and then fills them through SetText, which callers
 * can also use later to replace the text.
 */
#include "ui/LogViewer.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Fonts.h"
#include "ui/Placement.h"

namespace vx5 {

namespace {
const QString kClose = QStringLiteral("閉じる");
const QString kNoLog = QStringLiteral("ログはありません。");
const QString kLogGone = QStringLiteral("ログファイルがありません（削除されました）：%1");
const QString kLogUnreadable = QStringLiteral("ログファイルを読めません：%1");
constexpr int kMemoFontPixels = 12;
constexpr int kFormFontPixels = 12;
constexpr int kWidth = 640;
constexpr int kHeight = 420;
// A log of one run is a few kilobytes; anything past this is not read into a window.
constexpr qint64 kMaxLogBytes = 8 * 1024 * 1024;
} // namespace

// Each failure case returns a message instead of text; otherwise only the first kMaxLogBytes bytes
// are read and decoded as UTF-8.
QString ReadLogText(const QString& path)
{
    if (path.isEmpty())
        return kNoLog;
    QFile f(path);
    if (!f.exists())
        return kLogGone.arg(path);
    if (!f.open(QIODevice::ReadOnly))
        return kLogUnreadable.arg(path);
    return QString::fromUtf8(f.read(kMaxLogBytes));
}

TLogViewer::TLogViewer(QWidget* owner, const QString& caption, const QString& path)
    : QDialog(owner, kDialogBorder | Qt::WindowMaximizeButtonHint)
{
    setWindowTitle(caption);
    setFont(LayoutFont(kFontPGothic, kFormFontPixels));
    auto* column = new QVBoxLayout(this);
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setFont(LayoutFont(kFontGothic, kMemoFontPixels));
    // Stretch factor 1 gives the text box all extra height when the window grows.
    column->addWidget(Memo, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    CloseBtn = new QPushButton(kClose, this);
    // Default button, so Enter closes the viewer through accept.
    CloseBtn->setDefault(true);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(CloseBtn);
    column->addLayout(row);
    resize(kWidth, kHeight);
    SetText(ReadLogText(path));
}

void TLogViewer::SetText(const QString& text)
{
    Memo->setPlainText(text);
}

QString TLogViewer::Text() const
{
    return Memo->toPlainText();
}

} // namespace vx5
