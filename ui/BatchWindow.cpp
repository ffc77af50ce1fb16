/*
 * Keeps a list of gateways, each row holding its target, check box, last outcome and a rewrite
 * flag, and runs chosen rows through a FleetRunner. RunRows gives each chosen row its unit's index
 * in the runner and gives -1 to the rest; the runner's signals and a half-second timer redraw rows
 * through that index. RunFinished writes the report into a per-run folder and re-enables the
 * commands. The outcome strings set as each unit finishes are what RowState, SummaryText,
 * UpdateCommands and the retry commands compare. Stop escalates over repeated presses, and a close
 * during a run waits for the end.
 */
#include "ui/BatchWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "fleet/FleetReport.h"
#include "link/Address.h"
#include "ui/AppIcon.h"
#include "ui/Fonts.h"
#include "ui/LogViewer.h"
#include "ui/Placement.h"

namespace vx5 {

using namespace vx5::fleet;

namespace {
const QString kCaption = QStringLiteral("一括アップデート");
const QString kAddressLabel = QStringLiteral("IPアドレス:");
const QString kPortLabel = QStringLiteral("データポート:");
const QString kTelnetLabel = QStringLiteral("Telnetポート:");
const QString kAdd = QStringLiteral("追加");
const QString kRemove = QStringLiteral("削除");
const QString kImport = QStringLiteral("読込...");
const QString kExport = QStringLiteral("保存...");
const QString kJobsLabel = QStringLiteral("同時実行数:");
const QString kSkipCurrent = QStringLiteral("最新版はスキップ");
const QString kFast = QStringLiteral("高速モード");
const QString kCheckOnly = QStringLiteral("確認のみ（書き込みなし）");
const QString kStart = QStringLiteral("開始");
const QString kStop = QStringLiteral("停止");
const QString kRetry = QStringLiteral("失敗分を再実行");
const QString kRewrite = QStringLiteral("再書込みモードで再実行");
const QString kFolder = QStringLiteral("レポートのフォルダを開く");
const QString kTargetsFilter = QStringLiteral("ターゲットファイル (*.txt);;すべてのファイル (*)");
const QString kTargetsCaption = QStringLiteral("ターゲットファイル");
const QString kLogCaption = QStringLiteral("ログ - %1");

const QString kBadAddress = QStringLiteral("IPアドレスが正しくありません（例: 192.168.0.1）。");
const QString kBadPort = QStringLiteral("データポートは1〜65535で指定してください。");
const QString kBadTelnetPort = QStringLiteral("Telnetポートは1〜65535で指定してください。");
const QString kSameGateway = QStringLiteral("同じゲートウェイ（%1）が既にリストにあります。");
const QString kSameTelnet = QStringLiteral("同じTelnetポート（%1:%2）のゲートウェイが既にリストにあります。");
const QString kImportFailed = QStringLiteral("ターゲットファイルを読み込めませんでした。\n%1");
const QString kExportFailed = QStringLiteral("ターゲットファイルを保存できませんでした。");

const QString kStopAskTitle = QStringLiteral("一括アップデート");
const QString kStopAsk = QStringLiteral("実行中のユニットをすぐに停止しますか？\n"
                                        "書き込み中のR/Wはブートローダーで待機したままになり、"
                                        "電源を入れ直してから再書込みモードで書き込む必要があります。");
const QString kCloseAsk = QStringLiteral("実行中のユニットがあります。\n"
                                         "新しいユニットは開始せず、実行中のユニットが終わってから閉じますか？");
const QString kStopping = QStringLiteral("停止中：実行中のユニットは判定まで続けます。もう一度［停止］で直ちに停止します。");
const QString kStoppingNow = QStringLiteral("停止中：実行中のユニットを直ちに停止しています。");

const QString kWaiting = QStringLiteral("待機中");
const QString kNotRun = QStringLiteral("");
const QString kStateOk = QStringLiteral("OK");
const QString kStateNg = QStringLiteral("NG");
const QString kStateCurrent = QStringLiteral("CURRENT（最新）");
const QString kStateNotFound = QStringLiteral("未検出");
const QString kStateNotAllowed = QStringLiteral("対象外");
const QString kStateAllowed = QStringLiteral("確認OK");
const QString kStateStopped = QStringLiteral("停止");
const QString kStateFailed = QStringLiteral("失敗");
const QString kStateNotStarted = QStringLiteral("未実行（停止）");
const QString kStateBootLoader = QStringLiteral("停止：ブートローダーで待機中（再書込みが必要）");

const QStringList kHeaders = {QStringLiteral("有効"),    QStringLiteral("ゲートウェイ"), QStringLiteral("Telnet"),
                              QStringLiteral("状態"),    QStringLiteral("進捗"),        QStringLiteral("通信速度"),
                              QStringLiteral("ROM(前)"), QStringLiteral("ROM(後)"),     QStringLiteral("時間"),
                              QStringLiteral("失敗工程"), QStringLiteral("アドバイス")};
// Upper bound of the concurrency box.
constexpr int kMaxJobs = 64;
// Refresh period, in milliseconds, of the running rows and the top line.
constexpr int kTickMs = 500;
constexpr int kFormFontPixels = 12;
constexpr int kWidth = 960;
constexpr int kHeight = 520;

// Label of the unit's current phase while it runs; a value outside the switch gives an empty text.
QString phaseText(Phase phase)
{
    switch (phase) {
    case Phase::Search: return QStringLiteral("検索中");
    case Phase::ProgramMode: return QStringLiteral("プログラムモード");
    case Phase::BootSpeed: return QStringLiteral("速度変更");
    case Phase::IdCheck: return QStringLiteral("ID照合");
    case Phase::Erase: return QStringLiteral("イレース");
    case Phase::Write: return QStringLiteral("書き込み中");
    case Phase::Verify: return QStringLiteral("ベリファイ");
    case Phase::Restart: return QStringLiteral("再起動中");
    case Phase::SearchAfterRestart: return QStringLiteral("再検索中");
    }
    return QString();
}

// Shows the failing stage as its number followed by its name, so 3 gives the number and the fourth
// name. Values outside the six names, such as 9 or -1, give the bare number, and no stage gives
// empty text.
QString stageText(const std::optional<int>& stage)
{
    static const QStringList names = {QStringLiteral("速度変更"), QStringLiteral("ID照合"), QStringLiteral("イレース"),
                                      QStringLiteral("ライト"),   QStringLiteral("ベリファイ"), QStringLiteral("機種確認")};
    if (!stage)
        return QString();
    return *stage >= 0 && *stage < names.size() ? QStringLiteral("%1 %2").arg(*stage).arg(names[*stage])
                                                : QString::number(*stage);
}

// Rounds to the nearest second, then writes minutes and two-digit seconds: 59500 ms becomes 60 s,
// "1:00", and 61499 ms becomes "1:01". Minutes are not folded into hours, so an hour reads
// "60:00".
QString minutes(qint64 ms)
{
    const qint64 s = (ms + 500) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// How far a unit has come, 0..1, for the line at the top.
double unitFraction(const FleetUnit& unit)
{
    // Phases map to fixed shares, and only writing moves smoothly: 0.15 plus 0.7 of the pages
    // done, so 240 of 480 pages gives 0.5. A unit past waiting but with no progress yet counts 0,
    // like a waiting one. Done counts 1 whatever its outcome.
    if (unit.state == UnitState::Done)
        return 1.0;
    if (unit.state == UnitState::Waiting || !unit.progress.Last())
        return 0.0;
    const Progress& p = *unit.progress.Last();
    switch (p.phase) {
    case Phase::Search:
    case Phase::ProgramMode:
    case Phase::BootSpeed:
    case Phase::IdCheck:
        return 0.1;
    case Phase::Erase:
        return 0.15;
    case Phase::Write:
        return 0.15 + 0.7 * (p.pagesTotal > 0 ? double(p.pagesDone) / p.pagesTotal : 0.0);
    case Phase::Verify:
    case Phase::Restart:
        return 0.87;
    case Phase::SearchAfterRestart:
        return 0.92;
    }
    return 0.0;
}

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Without ItemIsEditable these text cells cannot be edited in the table.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}
} // namespace

TBatchWindow::TBatchWindow(History history, QString unitProgram, QStringList programArgs, QWidget* owner)
    : QWidget(owner, Qt::Window),
      history_(std::move(history)),
      unitProgram_(std::move(unitProgram)),
      programArgs_(std::move(programArgs))
{
    setWindowTitle(kCaption);
    setWindowIcon(AppIcon());
    setFont(LayoutFont(kFontPGothic, kFormFontPixels));
    BuildControls();
    resize(kWidth, kHeight);
    CenterOnScreen(this);
    tick_.setInterval(kTickMs);
    // Only rows in the current run are redrawn on each tick, so their elapsed times advance
    // between runner signals.
    connect(&tick_, &QTimer::timeout, this, [this] {
        for (int row = 0; row < rows_.size(); ++row) {
            if (rows_[row].unit >= 0)
                ShowRow(row);
        }
        ShowSummary();
    });
    // With no runner yet the top line shows only the row count, and Start stays off until an
    // enabled row exists.
    UpdateCommands();
    ShowSummary();
}

TBatchWindow::~TBatchWindow()
{
    // The runner kills what still runs: nothing goes on unseen once the window is gone.
    runner_.reset();
}

void TBatchWindow::BuildControls()
{
    // From top to bottom the window holds the summary with its bar, the address inputs, the red
    // error line, the table, the run options and the command buttons.
    auto* column = new QVBoxLayout(this);

    auto* summaryRow = new QHBoxLayout;
    Summary = new QLabel(this);
    TotalBar = new QProgressBar(this);
    TotalBar->setRange(0, 100);
    TotalBar->setValue(0);
    TotalBar->setMaximumWidth(240);
    summaryRow->addWidget(Summary, 1);
    summaryRow->addWidget(TotalBar);
    column->addLayout(summaryRow);

    auto* inputs = new QHBoxLayout;
    inputs->addWidget(new QLabel(kAddressLabel, this));
    AddressEdit = new QLineEdit(this);
    AddressEdit->setMaxLength(15);
    AddressEdit->setPlaceholderText(QStringLiteral("192.168.0.1"));
    inputs->addWidget(AddressEdit);
    inputs->addWidget(new QLabel(kPortLabel, this));
    PortBox = new QSpinBox(this);
    PortBox->setRange(1, 65535);
    PortBox->setValue(kDefaultDataPort);
    inputs->addWidget(PortBox);
    inputs->addWidget(new QLabel(kTelnetLabel, this));
    TelnetBox = new QSpinBox(this);
    TelnetBox->setRange(1, 65535);
    TelnetBox->setValue(kDefaultTelnetPort);
    inputs->addWidget(TelnetBox);
    AddBtn = new QPushButton(kAdd, this);
    inputs->addWidget(AddBtn);
    RemoveBtn = new QPushButton(kRemove, this);
    inputs->addWidget(RemoveBtn);
    inputs->addSpacing(12);
    ImportBtn = new QPushButton(kImport, this);
    ExportBtn = new QPushButton(kExport, this);
    inputs->addWidget(ImportBtn);
    inputs->addWidget(ExportBtn);
    inputs->addStretch(1);
    column->addLayout(inputs);

    InputError = new QLabel(this);
    QPalette red = InputError->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    InputError->setPalette(red);
    column->addWidget(InputError);

    // kHeaders needs one title per column, in column order.
    Table = new QTableWidget(0, ColumnCount, this);
    Table->setHorizontalHeaderLabels(kHeaders);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->setWordWrap(false);
    column->addWidget(Table, 1);

    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(kJobsLabel, this));
    JobsBox = new QSpinBox(this);
    JobsBox->setRange(1, kMaxJobs);
    JobsBox->setValue(kDefaultJobs);
    options->addWidget(JobsBox);
    SkipCurrentCheck = new QCheckBox(kSkipCurrent, this);
    FastCheck = new QCheckBox(kFast, this);
    CheckOnlyCheck = new QCheckBox(kCheckOnly, this);
    options->addWidget(SkipCurrentCheck);
    options->addWidget(FastCheck);
    options->addWidget(CheckOnlyCheck);
    options->addStretch(1);
    column->addLayout(options);

    auto* commands = new QHBoxLayout;
    StartBtn = new QPushButton(kStart, this);
    StopBtn = new QPushButton(kStop, this);
    RetryBtn = new QPushButton(kRetry, this);
    RewriteBtn = new QPushButton(kRewrite, this);
    FolderBtn = new QPushButton(kFolder, this);
    for (QPushButton* b : {StartBtn, StopBtn, RetryBtn, RewriteBtn})
        commands->addWidget(b);
    commands->addStretch(1);
    commands->addWidget(FolderBtn);
    column->addLayout(commands);

    connect(AddBtn, &QPushButton::clicked, this, &TBatchWindow::AddBtnClick);
    connect(AddressEdit, &QLineEdit::returnPressed, this, &TBatchWindow::AddBtnClick);
    // Typing clears a stale error; textEdited does not fire when code sets or clears the text.
    connect(AddressEdit, &QLineEdit::textEdited, InputError, &QLabel::clear);
    connect(RemoveBtn, &QPushButton::clicked, this, &TBatchWindow::RemoveBtnClick);
    connect(ImportBtn, &QPushButton::clicked, this, &TBatchWindow::ImportBtnClick);
    connect(ExportBtn, &QPushButton::clicked, this, &TBatchWindow::ExportBtnClick);
    connect(StartBtn, &QPushButton::clicked, this, &TBatchWindow::Start);
    connect(StopBtn, &QPushButton::clicked, this, &TBatchWindow::Stop);
    connect(RetryBtn, &QPushButton::clicked, this, &TBatchWindow::RetryFailed);
    connect(RewriteBtn, &QPushButton::clicked, this, &TBatchWindow::RerunRewrite);
    connect(FolderBtn, &QPushButton::clicked, this, &TBatchWindow::FolderBtnClick);
    connect(Table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OpenLog(row); });
    // Row writes happen under QSignalBlocker, so this sees the user's check-box toggles and
    // SetRowEnabled, keeping rows_ in step. The bound keeps an item without a matching row from
    // indexing rows_.
    connect(Table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == ColEnabled && item->row() < rows_.size())
            rows_[item->row()].enabled = item->checkState() == Qt::Checked;
        UpdateCommands();
    });
}

// --- The list ---------------------------------------------------------------------------

bool TBatchWindow::RefuseTarget(const FleetTarget& target, int skipRow, QString* why) const
{
    // Returns true, and fills why with the reason, when the target may not join; an accepted
    // target leaves why empty. The address and ports are checked first, then every other row
    // except skipRow, and the first reason found wins. Two rows with different gateways but the
    // same host and Telnet port are refused as well.
    QString reason;
    if (!IsIpv4Host(target.host))
        reason = kBadAddress;
    else if (target.port == 0)
        reason = kBadPort;
    else if (target.telnetPort == 0)
        reason = kBadTelnetPort;
    // The loop stops at the first conflict, and does not run at all when the target itself is bad.
    for (int row = 0; reason.isEmpty() && row < rows_.size(); ++row) {
        if (row == skipRow)
            continue;
        const FleetTarget& other = rows_[row].target;
        // Two units on one gateway would move its speed under each other's feet.
        if (other.Gateway() == target.Gateway())
            reason = kSameGateway.arg(target.Gateway());
        else if (other.host == target.host && other.telnetPort == target.telnetPort)
            reason = kSameTelnet.arg(target.host).arg(target.telnetPort);
    }
    if (why)
        *why = reason;
    return !reason.isEmpty();
}

bool TBatchWindow::AddUnit(const QString& host, int port, int telnetPort, QString* why)
{
    FleetTarget target;
    target.host = host.trimmed();
    // Out-of-range ports become 0 so RefuseTarget reports them: 70000 turns into 0 and gives the
    // data-port message.
    target.port = port >= 1 && port <= 65535 ? quint16(port) : 0;
    target.telnetPort = telnetPort >= 1 && telnetPort <= 65535 ? quint16(telnetPort) : 0;
    QString reason;
    // A refusal leaves the list unchanged and shows its reason under the inputs as well as
    // returning it.
    if (RefuseTarget(target, -1, &reason)) {
        InputError->setText(reason);
        if (why)
            *why = reason;
        return false;
    }
    InputError->clear();
    Row row;
    row.target = target;
    // line is the row's 1-based position; RemoveRow renumbers after a removal.
    row.target.line = int(rows_.size()) + 1;
    rows_.append(row);
    AddRowWidgets(int(rows_.size()) - 1);
    UpdateCommands();
    ShowSummary();
    return true;
}

void TBatchWindow::AddRowWidgets(int row)
{
    // Keeps itemChanged from firing once for each new item while the row is built.
    const QSignalBlocker quiet(Table);
    Table->insertRow(row);
    auto* enabled = new QTableWidgetItem;
    enabled->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    enabled->setCheckState(rows_[row].enabled ? Qt::Checked : Qt::Unchecked);
    Table->setItem(row, ColEnabled, enabled);
    // Every text column gets an item because ShowRow writes through item() without a null check;
    // the progress column holds a bar widget instead.
    for (int c = ColGateway; c < ColumnCount; ++c) {
        if (c != ColProgress)
            Table->setItem(row, c, cell(QString()));
    }
    auto* bar = new QProgressBar(Table);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(true);
    Table->setCellWidget(row, ColProgress, bar);
    ShowRow(row);
    Table->resizeColumnToContents(ColGateway);
}

// Removal is refused during a run, because rows_ indices are how the runner's units find their
// rows. Later rows move up, so their line numbers are rewritten.
void TBatchWindow::RemoveRow(int row)
{
    if (row < 0 || row >= rows_.size() || Running())
        return;
    rows_.removeAt(row);
    Table->removeRow(row);
    for (int i = 0; i < rows_.size(); ++i)
        rows_[i].target.line = i + 1;
    UpdateCommands();
    ShowSummary();
}

void TBatchWindow::SetRowEnabled(int row, bool enabled)
{
    if (row < 0 || row >= rows_.size())
        return;
    // This write is not signal-blocked, so the resulting itemChanged updates rows_ and the command
    // buttons.
    Table->item(row, ColEnabled)->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
}

// All or nothing as far as refusals go: a read error or any refused target aborts before a row is
// added, and the message names the file line. Targets are checked here against the existing rows.
// AddUnit checks each one again against the rows added so far.
bool TBatchWindow::ImportTargets(const QString& path, QString* why)
{
    const TargetsResult read = ReadTargets(path);
    QString reason = read.error;
    // Checked as a whole against the rows already there, before any is added.
    for (int i = 0; reason.isEmpty() && i < read.targets.size(); ++i) {
        QString refused;
        if (RefuseTarget(read.targets[i], -1, &refused))
            reason = QStringLiteral("line %1: %2").arg(read.targets[i].line).arg(refused);
    }
    if (!reason.isEmpty()) {
        InputError->setText(kImportFailed.arg(reason));
        if (why)
            *why = reason;
        return false;
    }
    for (const FleetTarget& t : read.targets)
        AddUnit(t.host, t.port, t.telnetPort);
    return true;
}

// Writes a header line, then one line per row with gateway and Telnet port, with disabled rows
// behind "# ". QSaveFile writes to a temporary file and replaces the target only on commit, so a
// failed write leaves any existing file as it was.
bool TBatchWindow::ExportTargets(const QString& path) const
{
    QString text = QStringLiteral("# VX5Update batch: HOST:PORT TELNETPORT; disabled units commented out\n");
    for (const Row& r : rows_) {
        text += (r.enabled ? QString() : QStringLiteral("# ")) + r.target.Gateway() + QLatin1Char(' ') +
                QString::number(r.target.telnetPort) + QLatin1Char('\n');
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(text.toUtf8());
    return out.commit();
}

void TBatchWindow::AddBtnClick()
{
    // The address stays on failure so the user can correct it.
    if (AddUnit(AddressEdit->text(), PortBox->value(), TelnetBox->value()))
        AddressEdit->clear();
}

void TBatchWindow::RemoveBtnClick()
{
    RemoveRow(Table->currentRow());
}

void TBatchWindow::ImportBtnClick()
{
    const QString path = QFileDialog::getOpenFileName(this, kTargetsCaption, QDir::homePath(), kTargetsFilter);
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        ImportTargets(path);
}

void TBatchWindow::ExportBtnClick()
{
    const QString path = QFileDialog::getSaveFileName(this, kTargetsCaption, QDir::home().filePath(QStringLiteral("targets.txt")),
                                                      kTargetsFilter);
    if (!path.isEmpty() && !ExportTargets(path))
        QMessageBox::critical(this, kTargetsCaption, kExportFailed);
}

// --- Running ------------------------------------------------------------------------------

bool TBatchWindow::Start()
{
    // Runs every enabled row; returns false while a run is going or when no row is enabled.
    QList<int> rows;
    for (int i = 0; i < rows_.size(); ++i) {
        if (rows_[i].enabled)
            rows << i;
    }
    return RunRows(rows, false);
}

// Reruns enabled rows that ended NG or NOT FOUND and do not need a rewrite. Rows that need a
// rewrite belong to RerunRewrite, and STOPPED, FAILED and NOT ALLOWED rows are left out.
void TBatchWindow::RetryFailed()
{
    QList<int> rows;
    for (int i = 0; i < rows_.size(); ++i) {
        const QString& o = rows_[i].outcome;
        if (rows_[i].enabled && !rows_[i].needsRewrite && (o == QLatin1String("NG") || o == QLatin1String("NOT FOUND")))
            rows << i;
    }
    RunRows(rows, false);
}

// Takes every row flagged for rewrite, checked or not, and runs them in rewrite mode.
void TBatchWindow::RerunRewrite()
{
    QList<int> rows;
    for (int i = 0; i < rows_.size(); ++i) {
        if (rows_[i].needsRewrite)
            rows << i;
    }
    RunRows(rows, true);
}

// Rows outside the run get unit -1, so they keep their outcome but stop showing runner data.
// Chosen rows take their position in targets as unit index, so rows 1 and 4 become units 0 and 1.
// Their outcome and rewrite flag are cleared first, so a rerun starts blank.
bool TBatchWindow::RunRows(const QList<int>& rows, bool rewrite)
{
    if (Running() || rows.isEmpty())
        return false;
    QList<FleetTarget> targets;
    for (int row = 0; row < rows_.size(); ++row)
        rows_[row].unit = -1;
    for (int row : rows) {
        rows_[row].unit = int(targets.size());
        rows_[row].outcome.clear();
        rows_[row].needsRewrite = false;
        targets << rows_[row].target;
    }

    runStarted_ = QDateTime::currentDateTime();
    // Each run gets a folder under the history's report folder, named by its start time down to
    // milliseconds, with a logs subfolder for the units' logs.
    runFolder_ = QDir(history_.ReportFolder()).filePath(runStarted_.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
    QDir().mkpath(QDir(runFolder_).filePath(QStringLiteral("logs")));
    // Clearing the report path disables the folder button until this run's report is written.
    reportPath_.clear();

    FleetOptions o;
    o.program = unitProgram_;
    o.programArgs = programArgs_;
    o.check = CheckOnlyCheck->isChecked();
    o.rewrite = rewrite;
    o.skipCurrent = SkipCurrentCheck->isChecked();
    o.fast = FastCheck->isChecked();
    o.jobs = JobsBox->value();
    o.logDir = QDir(runFolder_).filePath(QStringLiteral("logs"));
    o.recordAs = HistoryRecord::kBatch;
    // Kept apart from the check box for the handlers that read it as units finish and at the end.
    checkRun_ = o.check;
    rewriteRun_ = rewrite;
    // Each run starts at the first stop level.
    stops_ = 0;
    // Log paths are set before the run, so a row's log can be opened while its unit runs.
    for (int row : rows)
        rows_[row].logPath = QDir(o.logDir).filePath(UnitLogName(rows_[row].target));

    // Assigning destroys any previous runner, which also drops its connections to this window.
    runner_ = std::make_unique<FleetRunner>(o, targets);
    // Maps a unit index back to its row by linear search, giving -1 when no row carries it;
    // ShowRow ignores -1.
    const auto rowOf = [this](int unit) {
        for (int row = 0; row < rows_.size(); ++row) {
            if (rows_[row].unit == unit)
                return row;
        }
        return -1;
    };
    connect(runner_.get(), &FleetRunner::unitStarted, this, [this, rowOf](int unit) { ShowRow(rowOf(unit)); });
    connect(runner_.get(), &FleetRunner::unitProgress, this, [this, rowOf](int unit) { ShowRow(rowOf(unit)); });
    connect(runner_.get(), &FleetRunner::unitFinished, this, [this, rowOf](int unit) {
        const int row = rowOf(unit);
        const FleetUnit& u = runner_->Units().at(unit);
        Row& r = rows_[row];
        switch (OutcomeOf(u)) {
        case UnitOutcome::Ok: r.outcome = checkRun_ ? QStringLiteral("ALLOWED") : QStringLiteral("OK"); break;
        case UnitOutcome::Current: r.outcome = QStringLiteral("CURRENT"); break;
        case UnitOutcome::Ng: r.outcome = QStringLiteral("NG"); break;
        case UnitOutcome::NotFound:
            // Found but refused (another model) is not the same as not found.
            r.outcome = u.result.found.value_or(false) ? QStringLiteral("NOT ALLOWED") : QStringLiteral("NOT FOUND");
            break;
        case UnitOutcome::Failed: r.outcome = u.stop == UnitStop::Interrupted ? QStringLiteral("STOPPED") : QStringLiteral("FAILED"); break;
        case UnitOutcome::NotStarted: r.outcome = QStringLiteral("NOT STARTED"); break;
        // Another run of this PC held the gateway: shown as failed, its error says why.
        case UnitOutcome::Busy: r.outcome = QStringLiteral("FAILED"); break;
        }
        // Either a sure or a possible need for a rewrite flags the row; UpdateCommands then offers
        // the rewrite rerun.
        r.needsRewrite = u.result.needsRewrite.value_or(false) || u.result.mayNeedRewrite;
        ShowRow(row);
        ShowSummary();
    });
    // Queued, so RunFinished runs from the event loop after the emit returns rather than inside
    // the runner's call.
    connect(runner_.get(), &FleetRunner::finished, this, &TBatchWindow::RunFinished, Qt::QueuedConnection);

    // Redraws every row so rows left out of this run drop the previous runner's data.
    for (int row = 0; row < rows_.size(); ++row)
        ShowRow(row);
    runClock_.start();
    tick_.start();
    running_ = true;
    runner_->Start();
    UpdateCommands();
    ShowSummary();
    return true;
}

// The first press calls Interrupt once, and the top line says running units carry on to a verdict.
// A second press, after confirmation, interrupts again and sets stops_ to 2 for an immediate stop;
// declining changes nothing. Any later press interrupts again without asking.
void TBatchWindow::Stop()
{
    if (!Running())
        return;
    if (stops_ == 0) {
        stops_ = 1;
        runner_->Interrupt();
    } else if (stops_ == 1) {
        if (QMessageBox::question(this, kStopAskTitle, kStopAsk, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
            QMessageBox::Yes)
            return;
        stops_ = 2;
        runner_->Interrupt();
    } else {
        runner_->Interrupt(); // a unit deaf to the stop is killed
    }
    ShowSummary();
    UpdateCommands();
}

// The report path is kept only when WriteReport returns no error text, and that path enables the
// folder button. The retry targets are written next to the report. A close postponed by closeEvent
// is issued last, after running_ is cleared.
void TBatchWindow::RunFinished()
{
    tick_.stop();
    running_ = false;
    const QList<FleetUnit>& units = runner_->Units();
    // Elapsed run time goes in seconds, and the run counts as stopped if Stop was pressed at least
    // once.
    const FleetSummary summary =
        Summarize(units, checkRun_, double(runClock_.elapsed()) / 1000.0, stops_ > 0, runStarted_);
    const QString path = QDir(runFolder_).filePath(QStringLiteral("report.json"));
    if (WriteReport(path, units, summary).isEmpty())
        reportPath_ = path;
    WriteRetryTargets(path, units, checkRun_);
    for (int row = 0; row < rows_.size(); ++row)
        ShowRow(row);
    ShowSummary();
    UpdateCommands();
    Q_EMIT runFinished();
    if (closeWhenDone_)
        close();
}

// --- What the rows and the top line show ------------------------------------------------------

QString TBatchWindow::RowState(int row) const
{
    // A unit in the run shows its live state first: waiting, or the phase it is in, with search
    // when it has reported nothing yet. Otherwise the stored outcome picks the text. A needed
    // rewrite overrides any outcome except NG, and an unlisted outcome such as FAILED shows as
    // failed.
    const Row& r = rows_.at(row);
    const FleetUnit* u = runner_ && r.unit >= 0 ? &runner_->Units().at(r.unit) : nullptr;
    if (u && u->state == UnitState::Waiting)
        return kWaiting;
    if (u && u->state == UnitState::Running)
        return u->progress.Last() ? phaseText(u->progress.Last()->phase) : phaseText(Phase::Search);
    const QString& o = r.outcome;
    if (o.isEmpty())
        return kNotRun;
    // An NG says so, its advice tells the way back; a unit stopped or lost in its
    // boot loader says where it was left.
    if (r.needsRewrite && o != QLatin1String("NG"))
        return kStateBootLoader;
    if (o == QLatin1String("OK"))
        return kStateOk;
    if (o == QLatin1String("NG"))
        return kStateNg;
    if (o == QLatin1String("CURRENT"))
        return kStateCurrent;
    if (o == QLatin1String("ALLOWED"))
        return kStateAllowed;
    if (o == QLatin1String("NOT FOUND"))
        return kStateNotFound;
    if (o == QLatin1String("NOT ALLOWED"))
        return kStateNotAllowed;
    if (o == QLatin1String("STOPPED"))
        return kStateStopped;
    if (o == QLatin1String("NOT STARTED"))
        return kStateNotStarted;
    return kStateFailed;
}

// Reads back what a cell shows; for the progress column that is the bar's value as a number.
QString TBatchWindow::RowText(int row, int column) const
{
    if (column == ColProgress) {
        const auto* bar = qobject_cast<QProgressBar*>(Table->cellWidget(row, column));
        return bar ? QString::number(bar->value()) : QString();
    }
    const QTableWidgetItem* item = Table->item(row, column);
    return item ? item->text() : QString();
}

void TBatchWindow::ShowRow(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    // Blocks itemChanged so these writes do not look like user edits.
    const QSignalBlocker quiet(Table);
    const Row& r = rows_[row];
    const FleetUnit* u = runner_ && r.unit >= 0 ? &runner_->Units().at(r.unit) : nullptr;
    Table->item(row, ColGateway)->setText(r.target.Gateway());
    Table->item(row, ColTelnet)->setText(QString::number(r.target.telnetPort));
    Table->item(row, ColState)->setText(RowState(row));
    // Red for NG or any needed rewrite, blue for a plain OK, and the default colour for the rest.
    const bool ng = r.outcome == QLatin1String("NG") || r.needsRewrite;
    Table->item(row, ColState)->setForeground(ng ? QBrush(Qt::red) : r.outcome == QLatin1String("OK") ? QBrush(Qt::blue) : QBrush());

    int percent = 0;
    QString speed, romBefore, romAfter, time, stage, advice;
    if (u) {
        if (u->state == UnitState::Running) {
            const std::optional<Progress>& p = u->progress.Last();
            // While writing, the percent comes from pages, so 120 of 480 gives 25. Verify and
            // later phases show 100, and earlier phases show 0.
            if (p && p->phase == Phase::Write && p->pagesTotal > 0)
                percent = p->pagesDone * 100 / p->pagesTotal;
            else if (p && (p->phase == Phase::Verify || p->phase == Phase::Restart || p->phase == Phase::SearchAfterRestart))
                percent = 100;
            time = minutes(u->clock.elapsed());
        } else if (u->state == UnitState::Done) {
            const UnitRecord& rec = u->result;
            // After the end, pages written are set against 480 with integer division, so 240 gives
            // 50 and 479 gives 99.
            percent = rec.pagesWritten && *rec.pagesWritten > 0 ? *rec.pagesWritten * 100 / 480 : 0;
            if (rec.speedFound)
                speed = QString::number(*rec.speedFound);
            romBefore = rec.romVersionBefore;
            romAfter = rec.romVersionAfter;
            // A unit that never started shows no time.
            time = u->started ? minutes(u->wallMs) : QString();
            stage = stageText(rec.failStage);
            // Advice lines joined by spaces come first; without any, the error text shows.
            advice = rec.advice.isEmpty() ? rec.error : rec.advice.join(QLatin1Char(' '));
        }
    }
    if (auto* bar = qobject_cast<QProgressBar*>(Table->cellWidget(row, ColProgress)))
        bar->setValue(percent);
    Table->item(row, ColSpeed)->setText(speed);
    Table->item(row, ColRomBefore)->setText(romBefore);
    Table->item(row, ColRomAfter)->setText(romAfter);
    Table->item(row, ColTime)->setText(time);
    Table->item(row, ColStage)->setText(stage);
    Table->item(row, ColAdvice)->setText(advice);
    Table->item(row, ColAdvice)->setToolTip(advice);
}

// Counts only rows in the current run. CURRENT and ALLOWED count as OK, NOT ALLOWED counts with
// NOT FOUND, and STOPPED, FAILED and NOT STARTED count as stopped or failed. Before any run the
// total is 0 and the line gives just the row count.
QString TBatchWindow::SummaryText() const
{
    int ok = 0, ng = 0, notFound = 0, remaining = 0, other = 0, total = 0;
    double done = 0;
    for (const Row& r : rows_) {
        if (r.unit < 0 || !runner_)
            continue;
        ++total;
        const FleetUnit& u = runner_->Units().at(r.unit);
        done += unitFraction(u);
        if (u.state != UnitState::Done) {
            ++remaining;
            continue;
        }
        const QString& o = r.outcome;
        if (o == QLatin1String("OK") || o == QLatin1String("CURRENT") || o == QLatin1String("ALLOWED"))
            ++ok;
        else if (o == QLatin1String("NG"))
            ++ng;
        else if (o == QLatin1String("NOT FOUND") || o == QLatin1String("NOT ALLOWED"))
            ++notFound;
        else
            ++other;
    }
    if (total == 0)
        return QStringLiteral("%1 台").arg(rows_.size());
    // The remaining time assumes the rest goes at the pace so far: 25% done after 2:00 gives 2:00
    // × 0.75 / 0.25 = 6:00. Below 2% no estimate is shown.
    const double fraction = done / total;
    const qint64 elapsed = runClock_.isValid() ? runClock_.elapsed() : 0;
    QString text = QStringLiteral("OK %1　NG %2　未検出 %3　残り %4").arg(ok).arg(ng).arg(notFound).arg(remaining);
    if (other > 0)
        text += QStringLiteral("　停止・失敗 %1").arg(other);
    text += QStringLiteral("　（全 %1 台）　経過 %2").arg(total).arg(minutes(elapsed));
    if (Running() && fraction > 0.02)
        text += QStringLiteral("　残り時間 約 %1").arg(minutes(qint64(elapsed * (1 - fraction) / fraction)));
    if (stops_ == 1 && Running())
        text += QStringLiteral("\n") + kStopping;
    else if (stops_ >= 2 && Running())
        text += QStringLiteral("\n") + kStoppingNow;
    return text;
}

// The bar uses the same average of unitFraction as the top line, so units at 1.0, 0.5 and 0 give
// 50.
void TBatchWindow::ShowSummary()
{
    Summary->setText(SummaryText());
    double done = 0;
    int total = 0;
    for (const Row& r : rows_) {
        if (r.unit >= 0 && runner_) {
            ++total;
            done += unitFraction(runner_->Units().at(r.unit));
        }
    }
    TotalBar->setValue(total > 0 ? int(done * 100 / total) : 0);
}

// Start needs an enabled row, Retry needs an NG or NOT FOUND row without a rewrite flag, and
// Rewrite needs a flagged row; all three are off during a run. List editing and the run options
// are locked during a run too.
void TBatchWindow::UpdateCommands()
{
    const bool running = Running();
    bool anyEnabled = false, anyFailed = false, anyRewrite = false;
    for (const Row& r : rows_) {
        anyEnabled = anyEnabled || r.enabled;
        anyFailed = anyFailed || (!r.needsRewrite && (r.outcome == QLatin1String("NG") || r.outcome == QLatin1String("NOT FOUND")));
        anyRewrite = anyRewrite || r.needsRewrite;
    }
    StartBtn->setEnabled(!running && anyEnabled);
    StopBtn->setEnabled(running);
    RetryBtn->setEnabled(!running && anyFailed);
    RewriteBtn->setEnabled(!running && anyRewrite);
    FolderBtn->setEnabled(!reportPath_.isEmpty());
    for (QWidget* w : std::initializer_list<QWidget*>{AddBtn, RemoveBtn, ImportBtn, JobsBox, SkipCurrentCheck, FastCheck,
                                                       CheckOnlyCheck})
        w->setEnabled(!running);
}

QString TBatchWindow::ReportFolder() const
{
    return runFolder_;
}

QString TBatchWindow::RowLogPath(int row) const
{
    return row >= 0 && row < rows_.size() ? rows_[row].logPath : QString();
}

// The viewer is owned by this window and deletes itself when closed, so each double-click opens a
// new one.
TLogViewer* TBatchWindow::OpenLog(int row)
{
    if (row < 0 || row >= rows_.size())
        return nullptr;
    auto* viewer = new TLogViewer(this, kLogCaption.arg(rows_[row].target.Gateway()), rows_[row].logPath);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    return viewer;
}

void TBatchWindow::FolderBtnClick()
{
    // Opens the run folder, which holds report.json and the logs.
    if (!runFolder_.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(runFolder_));
}

// Nothing keeps running unseen: closing during a run stops it as [停止] does and
// closes once the units have ended.
void TBatchWindow::closeEvent(QCloseEvent* event)
{
    // During a run the event is ignored, and a declined question leaves everything as it was. On
    // yes, closeWhenDone_ makes RunFinished call close() once the run has ended. Stop is called
    // here only if no stop was pressed yet.
    if (!Running()) {
        event->accept();
        return;
    }
    event->ignore();
    if (!closeWhenDone_) {
        if (QMessageBox::question(this, kStopAskTitle, kCloseAsk, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes)
            return;
        closeWhenDone_ = true;
        if (stops_ == 0)
            Stop();
        return;
    }
    Stop(); // closing again: the second stop, which asks once
}

} // namespace vx5
