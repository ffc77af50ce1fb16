// 'update' and 'check' of one unit: the engine's start-up and, for 'update', its
// update, with the command line as the operator. Ends with one summary line for
// people and, with --json, the unit's record as one JSON object.
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "cli/Commands.h"
#include "cli/GatewayLock.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/platform/ParentWatch.h"
#include "cli/platform/StopBridge.h"
#include "engine/HeadlessOperator.h"
#include "engine/Secrets.h"
#include "engine/Vx5Engine.h"
#include "files/Escape.h"
#include "files/Identity.h"
#include "fleet/UnitProgress.h"
#include "history/History.h"
#include "link/Clock.h"
#include "update/FlashLayout.h"

namespace vx5::cli {

namespace {

using fleet::UnitRecord;
using platform::StopRequest;

// The embedded image, where the window takes it from too.
const QString kEmbeddedImage = QStringLiteral(":/HEXDATA/HexData1");
const QString kEmbeddedName = QStringLiteral("(embedded)");
constexpr int kRedrawMs = 100;

QString hex4(quint16 value)
{
    return QStringLiteral("0x%1").arg(QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

QString quoted(const QString& arg)
{
    if (!arg.isEmpty() && !arg.contains(QLatin1Char(' ')) && !arg.contains(QLatin1Char('\'')))
        return arg;
    return QLatin1Char('\'') + QString(arg).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// The rewrite mode's NormalSpeedSel for the speed the R/W's firmware runs at.
int normalSpeedSel(int bps)
{
    constexpr int kByGatewayCode[] = {9600, 19200, 38400};
    for (int sel = 0; sel < 3; ++sel) {
        if (kByGatewayCode[UpdateSequence::NormalSpeedCode(sel)] == (bps ? bps : UnitOptions::kDefaultNormalSpeed))
            return sel;
    }
    return 0;
}

// The engine's operator without a window: its log lines and boxes go, time-stamped,
// to the person's stream and the log file; the connection settings are the
// command line's, never a dialog's. Its progress goes to the progress line and,
// with --progress, to stdout.
class UnitRun final : public HeadlessOperator, public ProgressObserver {
public:
    UnitRun(UnitOptions options, QStringList args)
        : o_(std::move(options)), args_(std::move(args)), console_(o_.quiet ? nullptr : o_.json ? &err_ : &out_),
          settings_(o_.FastSettings(Settings::Load()))
    {
        elapsed_.start();
        record_.command = o_.command == Command::Update ? QStringLiteral("update") : QStringLiteral("check");
        record_.gateway = o_.host.isEmpty() ? QString() : o_.Gateway();
        record_.telnetPort = o_.telnetPort;
        record_.rewrite = o_.rewrite;
        if (o_.command == Command::Update)
            record_.bootSpeed = settings_.bootSpeed;
        record_.fastSearch = settings_.rememberSpeed;
        record_.imageFile = o_.imageFile;
        record_.pagesWritten = 0;
        record_.interrupted = false;
        record_.needsRewrite = false;
    }

    int Execute();
    // Bad usage: the reason on stderr (and in the JSON), before anything else.
    int UsageError(const QString& why);

    void OnProgress(const Progress& progress) override;
    void LogLine(const QString& text) override
    {
        console_.Line(text.isEmpty() ? TimeStamp() : TimeStamp() + QLatin1Char(' ') + text);
        log_.Line(text);
    }
    void ShowError(const QString& text) override { LogLine(lastBox_ = text); }
    void ShowInfo(const QString& text) override { LogLine(lastBox_ = text); }
    bool EditConnectionSettings(tagTCPIPPara& params, int& reWriteMode) override
    {
        params = tagTCPIPPara{0, 0, o_.port, o_.host};
        reWriteMode = o_.rewrite ? 1 : 0;
        return true;
    }

private:
    int loadImage(); // the exit code when the image cannot be used, else 0
    void onStop(StopRequest request);
    void onParentGone();
    // A stop asked for, by whatever: cause completes "stopped ..." in the record,
    // goingOn is the log line when the run goes on to its verdict.
    void stop(const QString& cause, const QString& goingOn);
    int finish(int exitCode, const QString& word);
    // The run's record in the history (unless the settings turn it off), with
    // the path of its log: --log's, or one of the history's own.
    void record(int exitCode, const QString& word);
    QString summaryLine(const QString& word) const;
    void problem(const QString& text);
    void logFailed(const QString& why);

    UnitOptions o_;
    QStringList args_;
    Stream out_{platform::StdStream::Out};
    Stream err_{platform::StdStream::Err};
    Console console_;
    LogFile log_{[this](const QString& why) { logFailed(why); }};
    QElapsedTimer elapsed_;
    Settings settings_; // fast mode, as the settings file and the command line ask
    QDateTime startedAt_ = QDateTime::currentDateTimeUtc();
    QString historyLog_; // the log this run keeps in the history when --log names none

    QByteArray imageData_;
    std::unique_ptr<FirmwareImage> image_;
    QString lastBox_;   // the text of the last error or information box
    SystemClock clock_;

    UnitRecord record_;
    bool startedUp_ = false;
    bool updating_ = false; // the update is past its start: pages and ROM versions count
    fleet::ProgressMeter meter_;
    QElapsedTimer drawTimer_; // since the terminal's progress line was last drawn
    Phase lastPhase_ = Phase::Search;
    int lastPlainDecile_ = -1;
    int stops_ = 0;
    std::unique_ptr<GatewayLock> lock_;
    // Last, so that it goes first: it holds on to the clock and this run until its destructor.
    std::unique_ptr<Vx5Engine> engine_;
};

void UnitRun::problem(const QString& text)
{
    err_.Write(QStringLiteral("vx5update-cli %1: %2\n").arg(record_.command, ShownSafely(text)));
}

// A full disk must not stop an update that may be past the program-mode command:
// the operator hears of it at once and the record says the log lacks lines.
void UnitRun::logFailed(const QString& why)
{
    record_.logIncomplete = true;
    problem(QStringLiteral("cannot write the log file %1: %2; the run goes on, the log is incomplete")
                .arg(files::EchoArgument(o_.logFile), why));
}

int UnitRun::UsageError(const QString& why)
{
    problem(why);
    err_.Write(QStringLiteral("Try 'vx5update-cli --help'.\n"));
    record_.error = why;
    record_.exitCode = kExitUsage;
    record_.seconds = static_cast<double>(elapsed_.elapsed()) / 1000.0;
    if (o_.json)
        out_.Write(QString::fromUtf8(record_.JsonLine()));
    return kExitUsage;
}

int UnitRun::loadImage()
{
    const bool embedded = o_.imageFile.isEmpty();
    FirmwareImage::Loaded loaded = FirmwareImage::Load(embedded ? kEmbeddedImage : o_.imageFile,
                                                       embedded ? kEmbeddedName : files::EchoArgument(o_.imageFile));
    if (loaded.fault == FirmwareImage::Fault::None) {
        imageData_ = std::move(loaded.data);
        image_ = std::make_unique<FirmwareImage>(imageData_);
        return kExitOk;
    }
    const bool damaged = embedded && loaded.fault != FirmwareImage::Fault::Model;
    record_.error = damaged ? QStringLiteral("the embedded firmware image is missing or damaged") : loaded.why;
    problem(record_.error);
    log_.Line(record_.error);
    return damaged ? kExitFailed : kExitUsage;
}

int UnitRun::Execute()
{
    platform::StopBridge stops([this](StopRequest request) { onStop(request); });
    std::unique_ptr<platform::ParentWatch> parent;
    if (o_.watchParent)
        parent = std::make_unique<platform::ParentWatch>([this] { onParentGone(); });

    // Before anything is opened or sent: a second run against this gateway would
    // empty the first one's log and change the gateway's speed under it.
    lock_ = std::make_unique<GatewayLock>(Settings::StateFolder(), o_.host, o_.port);
    if (lock_->Taken() != GatewayLock::State::Held) {
        record_.error = lock_->Why();
        problem(record_.error);
        return finish(lock_->Taken() == GatewayLock::State::Busy ? kExitBusy : kExitFailed, QString());
    }

    if (!o_.logFile.isEmpty()) {
        // Opening the log empties it: it must not be what is read, by identity.
        QList<files::NamedFile> inputs{{QStringLiteral("the settings file"), Secrets::ConfigFilePath()}};
        if (!o_.imageFile.isEmpty())
            inputs << files::NamedFile{QStringLiteral("--image"), o_.imageFile};
        if (const std::optional<files::Clash> clash =
                files::FindClash(inputs, {files::NamedFile{QStringLiteral("--log"), o_.logFile}}))
            record_.error = clash->Message();
        else if (const QString why = log_.Open(o_.logFile); !why.isEmpty())
            record_.error = QStringLiteral("cannot write the log file %1: %2").arg(files::EchoArgument(o_.logFile), why);
        if (!record_.error.isEmpty()) {
            problem(record_.error);
            return finish(kExitUsage, QString());
        }
    } else if (settings_.keepHistory) {
        const History history(History::FolderIn(Settings::StateFolder()), settings_.historyMaxLogs);
        const QString path = history.NewLogPath(o_.Gateway());
        if (log_.Open(path).isEmpty())
            historyLog_ = path;
    }
    QStringList shown;
    for (const QString& a : args_)
        shown << quoted(files::EchoArgument(a));
    log_.Line(QStringLiteral("vx5update-cli %1: %2 %3").arg(QLatin1String(VX5_VERSION), record_.command, shown.join(QLatin1Char(' '))));
    for (const QString& warning : SettingsWarnings()) {
        problem(warning);
        log_.Line(warning);
    }

    if (const int code = loadImage(); code != kExitOk)
        return finish(code, QString());
    record_.imageVersion = image_->VersionText();
    record_.imageCrc = hex4(image_->ImageCrc());
    LogLine(QStringLiteral("Image %1: version %2, model %3, CRC %4")
             .arg(o_.imageFile.isEmpty() ? kEmbeddedName : files::EchoArgument(o_.imageFile), image_->VersionText(),
                  Vx5Engine::SupportedModel(), record_.imageCrc));
    LogLine(QStringLiteral("R/W at %1, Telnet port %2%3")
             .arg(o_.Gateway())
             .arg(o_.telnetPort)
             .arg(o_.rewrite ? QStringLiteral(", rewrite mode, normal speed %1 bps")
                                   .arg(o_.normalSpeed ? o_.normalSpeed : UnitOptions::kDefaultNormalSpeed)
                             : QString()));
    QStringList fast;
    if (o_.command == Command::Update && settings_.bootSpeed != Settings::kDefaultBootSpeed)
        fast << QStringLiteral("boot loader at %1 bps").arg(settings_.bootSpeed);
    if (settings_.rememberSpeed)
        fast << QStringLiteral("search from the remembered speed");
    if (!fast.isEmpty())
        LogLine(QStringLiteral("Fast mode: ") + fast.join(QStringLiteral(", ")));

    EngineOptions engineOptions = EngineOptions::FromSettings(settings_);
    engineOptions.telnetPort = o_.telnetPort;
    engineOptions.normalSpeedSel = normalSpeedSel(o_.normalSpeed);
    engine_ = std::make_unique<Vx5Engine>(clock_, *this, imageData_, Secrets::Load(), engineOptions);
    engine_->SetProgressObserver(this);

    const StartupResult startup = engine_->Start();
    startedUp_ = true;
    if (!o_.rewrite)
        record_.found = startup.found;
    if (startup.found && startup.speedFound)
        record_.speedFound = startup.speedFound;
    record_.allowed = startup.allowed;
    record_.romVersionBefore = startup.romVersion;
    record_.model = startup.model;
    if (!startup.romVersion.isEmpty())
        record_.current = startup.romVersion == image_->VersionText();

    int exitCode = kExitOk;
    QString word;
    if (!startup.allowed) {
        record_.error = startup.whyNotAllowed;
        exitCode = kExitNotFound;
        word = startup.found ? QStringLiteral("NOT ALLOWED") : QStringLiteral("NOT FOUND");
    } else if (o_.command == Command::Check) {
        word = QStringLiteral("ALLOWED");
    } else {
        const UpdateResult result = engine_->Update(UpdateRequest{o_.skipCurrent});
        updating_ = result.verdict == Verdict::Ok || result.verdict == Verdict::Ng;
        console_.EndProgress();
        record_.verdict = VerdictWord(result.verdict);
        record_.romVersionAfter = result.romVersionAfter;
        record_.pagesWritten = result.pagesWritten;
        record_.needsRewrite = result.inBootLoader;
        if (result.verdict == Verdict::Ng) {
            record_.failStage = static_cast<int>(result.failStage.value_or(FailStage::SpeedChange));
            record_.advice = result.advice;
        }
        if (updating_) {
            exitCode = result.verdict == Verdict::Ok ? kExitOk : kExitNg;
            record_.error = lastBox_;
        } else if (result.verdict == Verdict::None) {
            exitCode = kExitFailed;
            record_.error = result.whyRefused.isEmpty() ? QStringLiteral("the update did not start") : result.whyRefused;
        }
        word = record_.verdict.isEmpty() ? QStringLiteral("FAILED") : record_.verdict;
    }
    const int rc = finish(exitCode, word);
    engine_->DropTelnet(); // as the window does when it closes
    return rc;
}

void UnitRun::OnProgress(const Progress& progress)
{
    meter_.Update(progress);
    if (o_.progress)
        out_.Write(QString::fromUtf8(fleet::ProgressLine(progress)));
    if (progress.phase == Phase::Search && !updating_)
        return; // the start-up's search: its log lines say enough
    updating_ = true;
    record_.pagesWritten = meter_.Pages();
    if (console_.Silent())
        return;
    const bool phaseChanged = progress.phase != lastPhase_;
    lastPhase_ = progress.phase;
    if (console_.Live()) {
        // The terminal's line at most every kRedrawMs, and at once for a new phase and the last page.
        if (!phaseChanged && progress.pagesDone != progress.pagesTotal && drawTimer_.isValid() &&
            drawTimer_.elapsed() < kRedrawMs)
            return;
        drawTimer_.start();
    } else {
        // Plain output: the phase changes and every tenth of the write, no more.
        const int decile = progress.pagesTotal > 0 ? progress.pagesDone * 10 / progress.pagesTotal : 0;
        if (!phaseChanged && decile == lastPlainDecile_)
            return;
        lastPlainDecile_ = decile;
    }
    console_.Progress(meter_.Text());
}

// Before the program-mode command nothing has changed on the R/W: stop at once.
// After it the R/W runs its boot loader; cut short, it would come back only in
// rewrite mode, so the run goes on to its verdict unless asked a second time.
void UnitRun::onStop(StopRequest request)
{
    const QString name = QLatin1String(platform::StopBridge::Name(request));
    stop(QStringLiteral("by ") + name,
         name + QStringLiteral(": the R/W is in its boot loader; the update runs on to its verdict. "
                               "Stopping now would leave it for rewrite mode: send it again to stop at once."));
}

// The fleet that started this unit has ended without a word (killed, crashed):
// no one is left to decide for the unit, so it does what the fleet's
// first Ctrl+C asks of a running unit. Its verdict goes to its log and the history.
void UnitRun::onParentGone()
{
    stop(QStringLiteral("as its fleet ended"),
         QStringLiteral("The fleet that started this run has ended; the R/W is in its boot loader, so the update "
                        "runs on to its verdict."));
}

void UnitRun::stop(const QString& cause, const QString& goingOn)
{
    ++stops_;
    const bool inBootLoader = meter_.Last() && meter_.Last()->inBootLoader;
    if (inBootLoader && stops_ == 1) {
        LogLine(goingOn);
        return;
    }
    record_.needsRewrite = inBootLoader;
    record_.error = inBootLoader ? QStringLiteral("stopped %1 in the boot loader: power-cycle the R/W and run "
                                                  "'vx5update-cli update --rewrite'")
                                       .arg(cause)
                                 : QStringLiteral("stopped %1 before anything was written").arg(cause);
    record_.verdict.clear();
    const int code = finish(kExitFailed, QStringLiteral("STOPPED"));
    if (lock_)
        lock_->Release();
    // The engine is in the middle of a wait; leaving from here is the one way out
    // that sends nothing more. The kernel closes the connections.
    std::fflush(nullptr);
    ::_exit(code);
}

QString UnitRun::summaryLine(const QString& word) const
{
    const UnitRecord& r = record_;
    QStringList parts;
    if (r.verdict == QLatin1String("NG") && r.failStage)
        parts << QStringLiteral("failed at stage %1 (%2)").arg(*r.failStage).arg(StageName(static_cast<FailStage>(*r.failStage)));
    else if (r.verdict == QLatin1String("CURRENT"))
        parts << QStringLiteral("already runs %1, nothing written").arg(r.romVersionBefore);
    else if (!r.error.isEmpty())
        parts << r.error;
    if (o_.command == Command::Check && startedUp_) {
        const bool found = r.found.value_or(false);
        if (found)
            parts << (r.speedFound ? QStringLiteral("found at %1 bps").arg(*r.speedFound)
                                   : QStringLiteral("found at the gateway's current speed"));
        if (!r.romVersionBefore.isEmpty())
            parts << QStringLiteral("ROM %1").arg(r.romVersionBefore);
        if (!r.model.isEmpty())
            parts << QStringLiteral("model %1").arg(r.model);
        if (found)
            parts << (r.allowed.value_or(false) ? QStringLiteral("update allowed") : QStringLiteral("update not allowed"));
    } else if (updating_) {
        parts << QStringLiteral("ROM %1 -> %2")
                     .arg(r.romVersionBefore.isEmpty() ? QStringLiteral("?") : r.romVersionBefore,
                          r.romVersionAfter.isEmpty() ? QStringLiteral("?") : r.romVersionAfter);
        parts << QStringLiteral("%1/%2 pages").arg(r.pagesWritten.value_or(0)).arg(flash::kProgrammedPages);
    }
    parts << QStringLiteral("%1 s").arg(static_cast<double>(elapsed_.elapsed()) / 1000.0, 0, 'f', 1);
    return word + QStringLiteral(": ") + o_.Gateway() + QStringLiteral(", ") + parts.join(QStringLiteral(", "));
}

int UnitRun::finish(int exitCode, const QString& word)
{
    console_.EndProgress();
    record_.exitCode = exitCode;
    record_.interrupted = stops_ > 0;
    record_.seconds = static_cast<double>(elapsed_.elapsed()) / 1000.0;
    record_.logIncomplete = record_.logIncomplete || log_.Incomplete();
    const QByteArray jsonLine = record_.JsonLine();
    if (!word.isEmpty()) {
        const QString summary = summaryLine(word);
        console_.Line(summary);
        log_.Line(summary);
        if (o_.quiet && !o_.json)
            out_.Write(ShownSafely(word) + QLatin1Char('\n'));
    }
    log_.Line(QStringLiteral("exit code %1; result %2").arg(exitCode).arg(QString::fromUtf8(jsonLine.chopped(1))));
    record(exitCode, word);
    if (o_.json)
        out_.Write(QString::fromUtf8(jsonLine));
    return exitCode;
}

void UnitRun::record(int exitCode, const QString& word)
{
    // Bad input refused before anything was sent is no run of a unit.
    if (!settings_.keepHistory || exitCode == kExitUsage || word.isEmpty()) {
        if (!historyLog_.isEmpty())
            QFile::remove(historyLog_);
        return;
    }
    const UnitRecord& u = record_;
    HistoryRecord h;
    h.time = startedAt_;
    h.program = o_.recordAs;
    h.command = u.command;
    h.gateway = o_.Gateway();
    h.verdict = word;
    h.failStage = u.failStage;
    h.romVersionBefore = u.romVersionBefore;
    h.romVersionAfter = u.romVersionAfter;
    h.imageVersion = u.imageVersion;
    h.imageCrc = u.imageCrc;
    h.speedFound = u.speedFound.value_or(0);
    h.seconds = u.seconds.value_or(0.0);
    h.logFile = o_.logFile.isEmpty() ? historyLog_ : QFileInfo(o_.logFile).absoluteFilePath();
    const History history(History::FolderIn(Settings::StateFolder()), settings_.historyMaxLogs);
    if (QString why; !history.Append(h, &why))
        problem(QStringLiteral("the history record was not written: %1").arg(why));
}

int run(Command command, const QStringList& args)
{
    UnitOptions options;
    QString why;
    bool help = false;
    if (!ParseUnitOptions(command, args, options, &why, &help)) {
        // What was understood still shapes the report: the command, --json.
        options.command = command;
        options.json = args.contains(QStringLiteral("--json"));
        options.quiet = false;
        return UnitRun(options, args).UsageError(why);
    }
    if (help) {
        Stream(platform::StdStream::Out).Write(HelpText());
        return kExitOk;
    }
    return UnitRun(options, args).Execute();
}

} // namespace

int RunUpdate(const QStringList& args)
{
    return run(Command::Update, args);
}

int RunCheck(const QStringList& args)
{
    return run(Command::Check, args);
}

} // namespace vx5::cli
