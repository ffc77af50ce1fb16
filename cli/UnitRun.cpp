// 'update' and 'check' of one unit: the window's start-up (search, identification)
// and, for 'update', the window's update command, on the same engine with the
// command line as the operator. Ends with one summary line for people and, with
// --json, one JSON object for programs.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

#include "cli/CliOperator.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/StopSignal.h"
#include "cli/UnitOptions.h"
#include "engine/Vx5Engine.h"
#include "link/Clock.h"
#include "protocol/RwCommands.h"
#include "update/FirmwareImage.h"
#include "update/FlashLayout.h"

namespace vx5::cli {

namespace {

// The embedded image, where the window takes it from too.
const QString kEmbeddedImage = QStringLiteral(":/HEXDATA/HexData1");

const char* commandName(Command command)
{
    return command == Command::Update ? "update" : "check";
}

QString hex4(quint16 value)
{
    return QStringLiteral("0x%1").arg(QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QString quoted(const QString& arg)
{
    if (!arg.isEmpty() && !arg.contains(QLatin1Char(' ')) && !arg.contains(QLatin1Char('\'')))
        return arg;
    return QLatin1Char('\'') + QString(arg).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// The model name the R/W reports is padded with blanks to nine characters.
QString trimmedModel(const QString& model)
{
    QString m = model;
    while (m.endsWith(QLatin1Char(' ')))
        m.chop(1);
    return m;
}

void writeAll(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

class UnitRun {
public:
    UnitRun(UnitOptions options, QStringList args)
        : o_(std::move(options)), args_(std::move(args)), console_(peopleStream(), isTerminal(peopleStream())),
          settings_(o_.FastSettings(Settings::Load()))
    {
        elapsed_.start();
    }

    int Execute();
    // Bad usage: the reason on stderr (and in the JSON), before anything else.
    int UsageError(const QString& why);

private:
    FILE* peopleStream() const
    {
        if (o_.quiet)
            return nullptr;
        return o_.json ? stderr : stdout;
    }
    static bool isTerminal(FILE* stream) { return stream && ::isatty(::fileno(stream)) == 1; }

    bool loadImage(QString* why, int* code);
    void onSignal(int signal);
    int finish(int exitCode, const QString& word);
    QString summaryLine(const QString& word) const;
    QJsonObject json(int exitCode) const;
    void problem(const QString& text);

    UnitOptions o_;
    QStringList args_;
    Console console_;
    LogFile log_;
    QElapsedTimer elapsed_;

    QByteArray imageData_;
    std::unique_ptr<FirmwareImage> image_;
    // The engine holds on to both until its destructor: they are declared before it.
    SystemClock clock_;
    std::unique_ptr<CliOperator> op_;
    std::unique_ptr<Vx5Engine> engine_;

    // What the run found out, for the report.
    bool startedUp_ = false;
    bool found_ = false;
    bool allowed_ = false;
    int speedFound_ = 0;
    QString romBefore_;
    QString romAfter_;
    QString model_;
    QString verdict_;
    QString error_;
    Settings settings_; // fast mode, as the settings file and the command line ask
    int signals_ = 0;
    bool needsRewrite_ = false;
};

void UnitRun::problem(const QString& text)
{
    writeAll(stderr, QStringLiteral("vx5update-cli %1: %2\n").arg(QLatin1String(commandName(o_.command)), text));
}

int UnitRun::UsageError(const QString& why)
{
    problem(why);
    writeAll(stderr, QStringLiteral("Try 'vx5update-cli --help'.\n"));
    error_ = why;
    if (o_.json)
        writeAll(stdout, QString::fromUtf8(QJsonDocument(json(kExitUsage)).toJson(QJsonDocument::Compact)) +
                             QLatin1Char('\n'));
    return kExitUsage;
}

bool UnitRun::loadImage(QString* why, int* code)
{
    if (o_.imageFile.isEmpty()) {
        QFile f(kEmbeddedImage);
        if (f.open(QIODevice::ReadOnly))
            imageData_ = f.readAll();
        if (imageData_.size() != static_cast<int>(flash::kImageSize)) {
            *why = QStringLiteral("the embedded firmware image is missing or damaged");
            *code = kExitFailed;
            return false;
        }
    } else {
        QFile f(o_.imageFile);
        if (!f.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("cannot read the image %1: %2").arg(o_.imageFile, f.errorString());
            *code = kExitUsage;
            return false;
        }
        // Anything larger is refused without reading it whole.
        imageData_ = f.read(flash::kImageSize + 1);
        if (imageData_.size() != static_cast<int>(flash::kImageSize)) {
            *why = QStringLiteral("the image %1 is %2 bytes; an image for flash 0x4000..0x23FFF is exactly %3 bytes")
                       .arg(o_.imageFile)
                       .arg(f.size())
                       .arg(flash::kImageSize);
            *code = kExitUsage;
            return false;
        }
    }
    image_ = std::make_unique<FirmwareImage>(imageData_);
    if (!Vx5Engine::IsSupportedModel(image_->ModelText())) {
        *why = QStringLiteral("the image %1 is for model '%2', not the supported model %3")
                   .arg(o_.imageFile.isEmpty() ? QStringLiteral("(embedded)") : o_.imageFile,
                        trimmedModel(image_->ModelText()),
                        Vx5Engine::SupportedModel());
        *code = kExitUsage;
        return false;
    }
    return true;
}

int UnitRun::Execute()
{
    StopSignal stop([this](int signal) { onSignal(signal); });

    if (!o_.logFile.isEmpty()) {
        // Opening the log truncates it: it must not be the image.
        const QFileInfo log(o_.logFile);
        if (!o_.imageFile.isEmpty() && log.exists() && log.canonicalFilePath() == QFileInfo(o_.imageFile).canonicalFilePath()) {
            problem(QStringLiteral("--log and --image name the same file"));
            error_ = QStringLiteral("--log and --image name the same file");
            return finish(kExitUsage, QString());
        }
        const QString why = log_.Open(o_.logFile);
        if (!why.isEmpty()) {
            error_ = QStringLiteral("cannot write the log file %1: %2").arg(o_.logFile, why);
            problem(error_);
            return finish(kExitUsage, QString());
        }
    }
    QStringList shown;
    for (const QString& a : args_)
        shown << quoted(a);
    log_.Line(QStringLiteral("vx5update-cli %1: %2 %3")
                  .arg(QLatin1String(VX5_VERSION), QLatin1String(commandName(o_.command)), shown.join(QLatin1Char(' '))));

    QString why;
    int code = kExitOk;
    if (!loadImage(&why, &code)) {
        problem(why);
        log_.Line(why);
        error_ = why;
        return finish(code, QString());
    }
    op_ = std::make_unique<CliOperator>(console_, log_, tagTCPIPPara{0, 0, o_.port, o_.host}, o_.rewrite ? 1 : 0);
    op_->Note(QStringLiteral("Image %1: version %2, model %3, CRC %4")
                  .arg(o_.imageFile.isEmpty() ? QStringLiteral("(embedded)") : o_.imageFile, image_->VersionText(),
                       trimmedModel(image_->ModelText()), hex4(image_->ImageCrc())));
    op_->Note(QStringLiteral("R/W at %1, Telnet port %2%3")
                  .arg(o_.Gateway())
                  .arg(o_.telnetPort)
                  .arg(o_.rewrite ? QStringLiteral(", rewrite mode, normal speed %1 bps")
                                        .arg(o_.normalSpeed ? o_.normalSpeed : UnitOptions::kDefaultNormalSpeed)
                                  : QString()));

    if (settings_.FastMode()) {
        QStringList fast;
        if (o_.command == Command::Update && settings_.bootSpeed != Settings::kDefaultBootSpeed)
            fast << QStringLiteral("boot loader at %1 bps").arg(settings_.bootSpeed);
        if (settings_.rememberSpeed)
            fast << QStringLiteral("search from the remembered speed");
        if (!fast.isEmpty())
            op_->Note(QStringLiteral("Fast mode: ") + fast.join(QStringLiteral(", ")));
    }
    EngineOptions engineOptions = EngineOptions::FromSettings(settings_);
    engineOptions.telnetPort = o_.telnetPort;
    engineOptions.normalSpeedSel = o_.NormalSpeedSel();
    engine_ = std::make_unique<Vx5Engine>(clock_, *op_, imageData_, Secrets::Load(), engineOptions);
    op_->SetEngine(engine_.get());

    // The window's start-up: search, ROM version, model, UpdateEnabled.
    const StartupResult startup = engine_->Start();
    startedUp_ = true;
    found_ = startup.found;
    speedFound_ = startup.speedFound;
    allowed_ = startup.allowed;
    romBefore_ = startup.romVersion;
    model_ = startup.model;

    int exitCode = kExitOk;
    QString word;
    if (!allowed_) {
        error_ = op_->LastBox().isEmpty() ? startup.whyNotAllowed : op_->LastBox();
        exitCode = kExitNotFound;
        word = found_ ? QStringLiteral("NOT ALLOWED") : QStringLiteral("NOT FOUND");
    } else if (o_.command == Command::Check) {
        word = QStringLiteral("ALLOWED");
    } else {
        // The window's update command.
        UpdateRequest request;
        request.skipCurrent = o_.skipCurrent;
        const UpdateResult result = engine_->Update(request);
        romAfter_ = result.romVersionAfter;
        if (result.verdict == Verdict::Current) {
            verdict_ = VerdictWord(result.verdict);
            word = verdict_;
        } else if (op_->Verdict()) {
            verdict_ = *op_->Verdict() ? QStringLiteral("OK") : QStringLiteral("NG");
            exitCode = *op_->Verdict() ? kExitOk : kExitNg;
            error_ = op_->LastBox();
            word = verdict_;
        } else {
            exitCode = kExitFailed;
            error_ = op_->LastBox().isEmpty() ? QStringLiteral("the update did not start") : op_->LastBox();
            word = QStringLiteral("FAILED");
        }
    }
    const int rc = finish(exitCode, word);
    engine_->DropTelnet(); // as the window does when it closes
    return rc;
}

// Before the program-mode command nothing has changed on the R/W: stop at once.
// After it the R/W runs its boot loader; cut short, it would come back only in
// rewrite mode, so the run goes on to its verdict unless asked a second time.
void UnitRun::onSignal(int signal)
{
    ++signals_;
    const bool inBootLoader = engine_ && engine_->BootLoaderEntered() && op_ && !op_->Verdict();
    if (inBootLoader && signals_ == 1) {
        op_->Note(QStringLiteral("%1: the R/W is in its boot loader; the update runs on to its verdict. "
                                 "Stopping now would leave it for rewrite mode: send it again to stop at once.")
                      .arg(QLatin1String(StopSignal::Name(signal))));
        return;
    }
    needsRewrite_ = inBootLoader;
    error_ = needsRewrite_ ? QStringLiteral("stopped by %1 in the boot loader: power-cycle the R/W and run "
                                            "'vx5update-cli update --rewrite'")
                                 .arg(QLatin1String(StopSignal::Name(signal)))
                           : QStringLiteral("stopped by %1 before anything was written")
                                 .arg(QLatin1String(StopSignal::Name(signal)));
    verdict_.clear();
    const int code = finish(kExitFailed, QStringLiteral("STOPPED"));
    // The engine is in the middle of a wait; leaving from here is the one way out
    // that sends nothing more. The kernel closes the connections.
    std::fflush(nullptr);
    ::_exit(code);
}

QString UnitRun::summaryLine(const QString& word) const
{
    QStringList parts;
    const int stage = engine_ ? engine_->FailStage() : 0;
    if (verdict_ == QLatin1String("NG") && stage >= 0 && stage <= static_cast<int>(FailStage::ModelCheck))
        parts << QStringLiteral("failed at stage %1 (%2)").arg(stage).arg(StageName(static_cast<FailStage>(stage)));
    else if (verdict_ == QLatin1String("CURRENT"))
        parts << QStringLiteral("already runs %1, nothing written").arg(romBefore_);
    else if (!error_.isEmpty())
        parts << error_;
    if (o_.command == Command::Check && startedUp_) {
        if (found_)
            parts << (speedFound_ ? QStringLiteral("found at %1 bps").arg(speedFound_)
                                  : QStringLiteral("found at the gateway's current speed"));
        if (!romBefore_.isEmpty())
            parts << QStringLiteral("ROM %1").arg(romBefore_);
        if (!model_.isEmpty())
            parts << QStringLiteral("model %1").arg(model_);
        if (found_)
            parts << (allowed_ ? QStringLiteral("update allowed") : QStringLiteral("update not allowed"));
    } else if (op_ && op_->UpdateStarted()) {
        parts << QStringLiteral("ROM %1 -> %2")
                     .arg(romBefore_.isEmpty() ? QStringLiteral("?") : romBefore_,
                          romAfter_.isEmpty() ? QStringLiteral("?") : romAfter_);
        parts << QStringLiteral("%1/%2 pages").arg(engine_->PagesWritten()).arg(flash::kProgrammedPages);
    }
    parts << QStringLiteral("%1 s").arg(static_cast<double>(elapsed_.elapsed()) / 1000.0, 0, 'f', 1);
    return word + QStringLiteral(": ") + o_.Gateway() + QStringLiteral(", ") + parts.join(QStringLiteral(", "));
}

QJsonObject UnitRun::json(int exitCode) const
{
    const QJsonValue null(QJsonValue::Null);
    const bool updateStarted = op_ && op_->UpdateStarted();
    QJsonObject j;
    j[QStringLiteral("command")] = QLatin1String(commandName(o_.command));
    j[QStringLiteral("gateway")] = o_.host.isEmpty() ? null : QJsonValue(o_.Gateway());
    j[QStringLiteral("telnetPort")] = o_.telnetPort;
    j[QStringLiteral("rewrite")] = o_.rewrite;
    j[QStringLiteral("bootSpeed")] = o_.command == Command::Update ? QJsonValue(settings_.bootSpeed) : null;
    j[QStringLiteral("fastSearch")] = settings_.rememberSpeed;
    j[QStringLiteral("verdict")] = textOrNull(verdict_);
    j[QStringLiteral("failStage")] =
        verdict_ == QLatin1String("NG") ? QJsonValue(engine_->FailStage()) : null;
    QJsonArray advice;
    if (engine_ && verdict_ == QLatin1String("NG")) {
        for (const QString& line : engine_->Advice())
            advice.append(line);
    }
    j[QStringLiteral("advice")] = advice;
    j[QStringLiteral("found")] = startedUp_ && !o_.rewrite ? QJsonValue(found_) : null;
    j[QStringLiteral("speedFound")] = found_ && speedFound_ ? QJsonValue(speedFound_) : null;
    j[QStringLiteral("allowed")] = startedUp_ ? QJsonValue(allowed_) : null;
    j[QStringLiteral("romVersionBefore")] = textOrNull(romBefore_);
    j[QStringLiteral("romVersionAfter")] = textOrNull(romAfter_);
    j[QStringLiteral("model")] = textOrNull(model_);
    j[QStringLiteral("imageVersion")] = image_ ? textOrNull(image_->VersionText()) : null;
    j[QStringLiteral("imageCrc")] = image_ ? QJsonValue(hex4(image_->ImageCrc())) : null;
    j[QStringLiteral("imageFile")] = textOrNull(o_.imageFile);
    j[QStringLiteral("current")] =
        image_ && !romBefore_.isEmpty() ? QJsonValue(romBefore_ == image_->VersionText()) : null;
    j[QStringLiteral("seconds")] = static_cast<double>(elapsed_.elapsed()) / 1000.0;
    j[QStringLiteral("pagesWritten")] = updateStarted ? engine_->PagesWritten() : 0;
    j[QStringLiteral("exitCode")] = exitCode;
    j[QStringLiteral("error")] = textOrNull(error_);
    j[QStringLiteral("interrupted")] = signals_ > 0;
    j[QStringLiteral("needsRewrite")] = needsRewrite_;
    return j;
}

int UnitRun::finish(int exitCode, const QString& word)
{
    console_.EndProgress();
    const QString jsonLine = QString::fromUtf8(QJsonDocument(json(exitCode)).toJson(QJsonDocument::Compact));
    if (!word.isEmpty()) {
        const QString summary = summaryLine(word);
        console_.Line(summary);
        log_.Line(summary);
        if (o_.quiet && !o_.json)
            writeAll(stdout, word + QLatin1Char('\n'));
    }
    log_.Line(QStringLiteral("exit code %1; result %2").arg(exitCode).arg(jsonLine));
    if (o_.json)
        writeAll(stdout, jsonLine + QLatin1Char('\n'));
    return exitCode;
}

int run(Command command, const QStringList& args)
{
    UnitOptions options;
    QString why;
    if (!ParseUnitOptions(command, args, options, &why)) {
        // What was understood still shapes the report: the gateway, --json.
        options.command = command;
        options.json = args.contains(QStringLiteral("--json"));
        options.quiet = false;
        UnitRun failed(options, args);
        return failed.UsageError(why);
    }
    UnitRun unit(options, args);
    return unit.Execute();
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
