/*
 * Lists the update history records and filters them by gateway, verdict and date range. Reload
 * reads every record from History into all_ and refills the gateway list; ShowRecords then applies
 * the filter built from the controls and rebuilds the table from shown_. Every filter control
 * reaches ShowRecords through one guard that does nothing while filling_ is set, so the code's own
 * batches of control changes refilter once, not on each change. Opening a log, the CSV export and
 * the summary all work on shown_, so they follow what the table displays, and every showing of the
 * window rereads the history.
 */
#include "ui/HistoryWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/AppIcon.h"
#include "ui/Fonts.h"
#include "ui/LogViewer.h"
#include "ui/Placement.h"

namespace vx5 {

namespace {
const QString kCaption = QStringLiteral("アップデート履歴");
const QString kGatewayLabel = QStringLiteral("ゲートウェイ:");
const QString kVerdictLabel = QStringLiteral("結果:");
const QString kAll = QStringLiteral("すべて");
const QString kFromLabel = QStringLiteral("開始日");
const QString kToLabel = QStringLiteral("終了日");
const QString kOpenLog = QStringLiteral("ログを開く");
const QString kExport = QStringLiteral("CSV出力...");
const QString kFolder = QStringLiteral("フォルダを開く");
const QString kReload = QStringLiteral("再読込");
const QString kClose = QStringLiteral("閉じる");
const QString kLogCaption = QStringLiteral("ログ - %1 %2");
const QString kExportCaption = QStringLiteral("CSV出力");
const QString kCsvFilter = QStringLiteral("CSV (*.csv)");
const QString kExportName = QStringLiteral("vx5update-history.csv");
const QString kExportFailed = QStringLiteral("CSVファイルを書き込めませんでした。");
// %1 is the number of records shown and %2 the number read, in that order of arg calls.
const QString kCountText = QStringLiteral("%1 件表示（全 %2 件）");
const QString kSkippedText = QStringLiteral("、読めない行 %1");
const QString kFolderText = QStringLiteral("フォルダ %1：%2、ログ %3 件（%4）");
const QString kNoCap = QStringLiteral("上限なし");
const QString kCapText = QStringLiteral("上限 %1 件");
const QString kLogPresent = QStringLiteral("あり");
const QString kLogGone = QStringLiteral("削除済み");
const QString kTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
const QString kDateFormat = QStringLiteral("yyyy/MM/dd");
const QStringList kHeaders = {QStringLiteral("日時"),     QStringLiteral("プログラム"), QStringLiteral("操作"),
                              QStringLiteral("ゲートウェイ"), QStringLiteral("結果"),   QStringLiteral("失敗工程"),
                              QStringLiteral("ROM(前)"),  QStringLiteral("ROM(後)"),  QStringLiteral("イメージ"),
                              QStringLiteral("CRC"),      QStringLiteral("通信速度"), QStringLiteral("時間(秒)"),
                              QStringLiteral("ログ")};
// The outcomes in the command line's words, in the order people look for them.
const QStringList kVerdicts = {QStringLiteral("OK"),        QStringLiteral("NG"),          QStringLiteral("CURRENT"),
                               QStringLiteral("ALLOWED"),   QStringLiteral("NOT FOUND"),   QStringLiteral("NOT ALLOWED"),
                               QStringLiteral("STOPPED"),   QStringLiteral("FAILED")};
constexpr int kFormFontPixels = 12;
constexpr int kWidth = 900;
constexpr int kHeight = 460;

// Maps the program id stored in a record to its screen name; an id not listed is shown as stored.
QString programText(const QString& program)
{
    if (program == HistoryRecord::kWindow)
        return QStringLiteral("メイン画面");
    if (program == HistoryRecord::kBatch)
        return QStringLiteral("一括画面");
    if (program == HistoryRecord::kCli)
        return QStringLiteral("コマンドライン");
    if (program == HistoryRecord::kFleet)
        return QStringLiteral("コマンドライン一括");
    return program;
}

// Only update and check are translated; any other command word is shown as stored.
QString commandText(const QString& command)
{
    if (command == QLatin1String("update"))
        return QStringLiteral("アップデート");
    if (command == QLatin1String("check"))
        return QStringLiteral("確認");
    return command;
}

// The steps as the window's log names them.
QString stageText(const std::optional<int>& stage)
{
    // A stage number indexes this list: stage 2 gives "2 イレース", stage 7 (past the list) or a
    // negative one gives the bare number, and no stage gives an empty cell.
    static const QStringList names = {QStringLiteral("速度変更"), QStringLiteral("ID照合"), QStringLiteral("イレース"),
                                      QStringLiteral("ライト"),   QStringLiteral("ベリファイ"), QStringLiteral("機種確認")};
    if (!stage)
        return QString();
    const QString number = QString::number(*stage);
    return *stage >= 0 && *stage < names.size() ? number + QLatin1Char(' ') + names[*stage] : number;
}

// Selectable and enabled but never editable, so a double-click opens a log instead of starting an
// edit.
QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(align);
    return item;
}
} // namespace

// Under 1 MiB the size is in KB, with one decimal only under 10 KB: 5,000 bytes gives "4.9 KB",
// 500,000 gives "488 KB", and 3,000,000 gives "2.9 MB".
QString SizeText(qint64 bytes)
{
    constexpr double kKb = 1024.0;
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(QString::number(double(bytes) / kKb, 'f', bytes < 10 * 1024 ? 1 : 0));
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / kKb / kKb, 'f', 1));
}

// Qt::Window keeps it a separate top-level window even with an owner; the records are read here
// and again at every showing.
THistoryWindow::THistoryWindow(History history, QWidget* owner)
    : QWidget(owner, Qt::Window), history_(std::move(history))
{
    setWindowTitle(kCaption);
    setWindowIcon(AppIcon());
    setFont(LayoutFont(kFontPGothic, kFormFontPixels));
    BuildControls();
    resize(kWidth, kHeight);
    CenterOnScreen(this);
    Reload();
}

void THistoryWindow::BuildControls()
{
    auto* column = new QVBoxLayout(this);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(kGatewayLabel, this));
    GatewayBox = new QComboBox(this);
    // The operator may type a host; NoInsert keeps typed text out of the list while it still
    // filters.
    GatewayBox->setEditable(true);
    GatewayBox->setInsertPolicy(QComboBox::NoInsert);
    GatewayBox->setMinimumContentsLength(18);
    filters->addWidget(GatewayBox);
    filters->addSpacing(8);
    filters->addWidget(new QLabel(kVerdictLabel, this));
    VerdictBox = new QComboBox(this);
    // The "all" entry carries empty data and each other entry carries its verdict word, which
    // Filter copies as it stands.
    VerdictBox->addItem(kAll, QString());
    for (const QString& v : kVerdicts)
        VerdictBox->addItem(v, v);
    filters->addWidget(VerdictBox);
    filters->addSpacing(8);
    FromCheck = new QCheckBox(kFromLabel, this);
    FromDate = new QDateEdit(QDate::currentDate(), this);
    FromDate->setDisplayFormat(kDateFormat);
    FromDate->setCalendarPopup(true);
    // Each date stays disabled until its tick box is checked; the connections below tie the two
    // together.
    FromDate->setEnabled(false);
    ToCheck = new QCheckBox(kToLabel, this);
    ToDate = new QDateEdit(QDate::currentDate(), this);
    ToDate->setDisplayFormat(kDateFormat);
    ToDate->setCalendarPopup(true);
    ToDate->setEnabled(false);
    filters->addWidget(FromCheck);
    filters->addWidget(FromDate);
    filters->addWidget(ToCheck);
    filters->addWidget(ToDate);
    filters->addStretch(1);
    column->addLayout(filters);

    Table = new QTableWidget(0, ColumnCount, this);
    Table->setHorizontalHeaderLabels(kHeaders);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->setWordWrap(false);
    column->addWidget(Table, 1);

    Summary = new QLabel(this);
    Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(Summary);

    auto* buttons = new QHBoxLayout;
    OpenLogBtn = new QPushButton(kOpenLog, this);
    ExportBtn = new QPushButton(kExport, this);
    FolderBtn = new QPushButton(kFolder, this);
    ReloadBtn = new QPushButton(kReload, this);
    CloseBtn = new QPushButton(kClose, this);
    for (QPushButton* b : {OpenLogBtn, ExportBtn, FolderBtn, ReloadBtn})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    column->addLayout(buttons);

    // Each control change refilters, except while filling_ marks a change made by the code itself.
    const auto refilter = [this] {
        if (!filling_)
            ShowRecords();
    };
    connect(GatewayBox, &QComboBox::currentTextChanged, this, refilter);
    connect(VerdictBox, &QComboBox::currentIndexChanged, this, refilter);
    connect(FromCheck, &QCheckBox::toggled, FromDate, &QWidget::setEnabled);
    connect(ToCheck, &QCheckBox::toggled, ToDate, &QWidget::setEnabled);
    connect(FromCheck, &QCheckBox::toggled, this, refilter);
    connect(ToCheck, &QCheckBox::toggled, this, refilter);
    connect(FromDate, &QDateEdit::dateChanged, this, refilter);
    connect(ToDate, &QDateEdit::dateChanged, this, refilter);
    // Table rows are built from shown_ in order, so the clicked row indexes shown_ directly.
    connect(Table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OpenLog(row); });
    connect(OpenLogBtn, &QPushButton::clicked, this, &THistoryWindow::OpenLogBtnClick);
    connect(ExportBtn, &QPushButton::clicked, this, &THistoryWindow::ExportBtnClick);
    connect(FolderBtn, &QPushButton::clicked, this, &THistoryWindow::FolderBtnClick);
    connect(ReloadBtn, &QPushButton::clicked, this, &THistoryWindow::Reload);
    connect(CloseBtn, &QPushButton::clicked, this, &QWidget::close);
}

void THistoryWindow::showEvent(QShowEvent* event)
{
    // Runs may have ended since the view was last open.
    Reload();
    QWidget::showEvent(event);
}

void THistoryWindow::Reload()
{
    // An empty filter reads everything; the count of lines that could not be read goes to skipped_
    // for the summary.
    all_ = history_.Read({}, &skipped_);
    FillGateways();
    ShowRecords();
}

// The hosts met so far, to pick from; anything typed filters as well.
void THistoryWindow::FillGateways()
{
    // clear() would lose the operator's choice, so it is kept here and put back once the list is
    // rebuilt.
    const QString current = GatewayBox->currentText();
    QStringList hosts;
    for (const HistoryRecord& r : all_) {
        if (!hosts.contains(r.Host()))
            hosts << r.Host();
    }
    hosts.sort();
    // Suppresses a refilter on each intermediate change; the caller runs ShowRecords once
    // afterwards.
    filling_ = true;
    GatewayBox->clear();
    GatewayBox->addItem(kAll);
    GatewayBox->addItems(hosts);
    // An empty choice falls back to "all"; a host no longer present stays as typed text.
    GatewayBox->setCurrentText(current.isEmpty() ? kAll : current);
    filling_ = false;
}

HistoryFilter THistoryWindow::Filter() const
{
    HistoryFilter f;
    const QString gateway = GatewayBox->currentText().trimmed();
    // The "all" entry means no gateway condition at all.
    if (gateway != kAll)
        f.gateway = gateway;
    f.verdict = VerdictBox->currentData().toString();
    if (FromCheck->isChecked())
        f.since = FromDate->date().startOfDay();
    if (ToCheck->isChecked())
        f.until = ToDate->date().addDays(1).startOfDay();
    return f;
}

void THistoryWindow::SetGatewayFilter(const QString& gateway)
{
    // Changing the text fires currentTextChanged, which refilters through the guard.
    GatewayBox->setCurrentText(gateway.isEmpty() ? kAll : gateway);
}

void THistoryWindow::SetVerdictFilter(const QString& verdict)
{
    // Upper-casing lets "ng" find NG; a word not in the list selects "all".
    const int at = VerdictBox->findData(verdict.toUpper());
    VerdictBox->setCurrentIndex(at < 0 ? 0 : at);
}

void THistoryWindow::SetDateRange(const QDate& from, const QDate& to)
{
    // Up to four control changes, one refilter at the end; an invalid date unticks its bound and
    // leaves the date widget as it was.
    filling_ = true;
    FromCheck->setChecked(from.isValid());
    if (from.isValid())
        FromDate->setDate(from);
    ToCheck->setChecked(to.isValid());
    if (to.isValid())
        ToDate->setDate(to);
    filling_ = false;
    ShowRecords();
}

void THistoryWindow::ShowRecords()
{
    const HistoryFilter f = Filter();
    shown_.clear();
    for (const HistoryRecord& r : all_) {
        if (f.Matches(r))
            shown_ << r;
    }
    Table->setRowCount(int(shown_.size()));
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    for (int row = 0; row < shown_.size(); ++row) {
        const HistoryRecord& r = shown_[row];
        // Stored times are shown in local time.
        Table->setItem(row, ColTime, cell(r.time.toLocalTime().toString(kTimeFormat)));
        Table->setItem(row, ColProgram, cell(programText(r.program)));
        Table->setItem(row, ColCommand, cell(commandText(r.command)));
        Table->setItem(row, ColGateway, cell(r.gateway));
        Table->setItem(row, ColVerdict, cell(r.verdict));
        Table->setItem(row, ColStage, cell(stageText(r.failStage)));
        Table->setItem(row, ColRomBefore, cell(r.romVersionBefore));
        Table->setItem(row, ColRomAfter, cell(r.romVersionAfter));
        Table->setItem(row, ColImage, cell(r.imageVersion));
        Table->setItem(row, ColCrc, cell(r.imageCrc));
        // A speed of zero or less leaves the cell empty.
        Table->setItem(row, ColSpeed, cell(r.speedFound > 0 ? QString::number(r.speedFound) : QString(), right));
        Table->setItem(row, ColSeconds, cell(QString::number(r.seconds, 'f', 1), right));
        // Empty when the record names no log, otherwise whether the file still exists, checked on
        // every refill.
        const QString log = r.logFile.isEmpty() ? QString() : QFileInfo::exists(r.logFile) ? kLogPresent : kLogGone;
        Table->setItem(row, ColLog, cell(log));
    }
    Table->resizeColumnsToContents();
    Summary->setText(SummaryText());
    // With nothing shown there is no log to open and nothing to export.
    OpenLogBtn->setEnabled(!shown_.isEmpty());
    ExportBtn->setEnabled(!shown_.isEmpty());
}

QString THistoryWindow::SummaryText() const
{
    QString count = kCountText.arg(shown_.size()).arg(all_.size());
    if (skipped_ > 0)
        count += kSkippedText.arg(skipped_);
    // A limit of zero or less is shown as no limit.
    const QString cap = history_.MaxLogs() > 0 ? kCapText.arg(history_.MaxLogs()) : kNoCap;
    // The first arg call fills %1 and %2, the next two fill %3 and %4 in turn; a full-width space
    // separates the count from the folder text.
    return count + QStringLiteral("　") +
           kFolderText.arg(QDir::toNativeSeparators(history_.Folder()), SizeText(history_.FolderBytes()))
               .arg(history_.LogCount())
               .arg(cap);
}

TLogViewer* THistoryWindow::OpenLog(int row)
{
    // A row outside shown_ opens nothing and returns nullptr.
    if (row < 0 || row >= shown_.size())
        return nullptr;
    const HistoryRecord& r = shown_[row];
    auto* viewer = new TLogViewer(this, kLogCaption.arg(r.gateway, r.time.toLocalTime().toString(kTimeFormat)),
                                  r.logFile);
    // Each viewer frees itself on close, so several can stay open without the window tracking
    // them.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    return viewer;
}

void THistoryWindow::OpenLogBtnClick()
{
    // With no current row the first shown record is opened.
    OpenLog(Table->currentRow() >= 0 ? Table->currentRow() : 0);
}

bool THistoryWindow::ExportCsv(const QString& path) const
{
    // QSaveFile writes aside and commit replaces the target only when every write succeeded, so a
    // failed export leaves an existing file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(HistoryCsv(shown_));
    return out.commit();
}

void THistoryWindow::ExportBtnClick()
{
    const QString path = QFileDialog::getSaveFileName(this, kExportCaption, QDir::home().filePath(kExportName), kCsvFilter);
    // An empty path means the operator cancelled the dialog.
    if (path.isEmpty())
        return;
    if (!ExportCsv(path))
        QMessageBox::critical(this, kExportCaption, kExportFailed);
}

void THistoryWindow::FolderBtnClick()
{
    // Created first so that opening it works even before any run has written there.
    QDir().mkpath(history_.Folder());
    QDesktopServices::openUrl(QUrl::fromLocalFile(history_.Folder()));
}

} // namespace vx5
