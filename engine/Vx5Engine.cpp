// The start-up sequence and the wiring of the engine's parts.
#include "engine/Vx5Engine.h"

#include "engine/Logging.h"
#include "engine/SpeedMemory.h"
#include "update/FlashLayout.h"

namespace vx5 {

namespace {
// The start-up's texts: the rewrite-mode log line, the unsupported-model error, the not-found
// error, the error after a failed set-up, and the connection hint logged after both failure texts.
const QString kRewriteModeLog = QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。");
const QString kUnsupported = QStringLiteral("対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。");
const QString kNotFound = QStringLiteral("R/Wモジュールが見つかりませんでした。");
const QString kBadAddress = QStringLiteral("IPアドレス値が間違っています。");
const QString kCheckConnection = QStringLiteral("R/Wの接続を確認してください。");
// Stops at the first NUL within the 20 bytes, so a reply filling the array without one is still
// bounded to 20 characters.
QString replyText(const std::array<char, 20>& text)
{
    return QString::fromLatin1(text.data(), static_cast<int>(qstrnlen(text.data(), text.size())));
}
// The R/W pads its model name with blanks to nine characters.
QString withoutPadding(QString text)
{
    // Only trailing blanks are cut, so "AB  " becomes "AB" while inner blanks stay.
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}
} // namespace

EngineOptions EngineOptions::FromSettings(const Settings& settings)
{
    EngineOptions o;
    o.bootSpeed = settings.bootSpeed;
    o.rememberSpeed = settings.rememberSpeed;
    // The path is set only with remembering on, so rememberedSpeed and rememberSpeedFound
    // otherwise find it empty and do nothing.
    if (settings.rememberSpeed)
        o.stateFile = SpeedMemory::DefaultPath();
    return o;
}

// Each part receives references to parts listed before it; members are built in their declared
// order, not the order written here, so the two orders must agree.
Vx5Engine::Vx5Engine(Clock& clk, Operator& oper, QByteArray imageData, Secrets keys, EngineOptions opts)
    : clock(clk),
      op(oper),
      secrets(std::move(keys)),
      options(opts),
      tick(clock),
      link(clock, tick, op, state),
      reader(link, op),
      rw(link, reader, tick, clock, op, state, secrets.accessCode),
      gateway(link, tick, clock, op, state),
      discovery(link, rw, gateway, clock, op),
      image(std::move(imageData)),
      boot(link, gateway, tick, clock, op, state, image, secrets.idCode),
      update(link, rw, boot, gateway, clock, op, state, image,
             [this] {
                 // The search after the restart: no wait dialog and no probe at the current speed,
                 // starting at the speed from speedBeforeUpdate when there is one.
                 const bool found = discovery.FindReaderWriter(false, false, speedBeforeUpdate());
                 if (found)
                     rememberSpeedFound();
                 return found;
             })
{
    if (options.bootSpeed == Settings::kFastBootSpeed)
        state.BootSpeedIndex = UpdateState::kFastBootSpeedIndex;
    state.NormalSpeedSel = options.normalSpeedSel;
    // Each reopen of the socket resets the reader, so it starts fresh with every new connection.
    link.SetOnReopen([this] { reader.Reset(); });
    // The clock's once-a-second tick drives the state's timer.
    clock.SetSecondTick([this] { state.Timer1Timer(); });
}

Vx5Engine::~Vx5Engine()
{
    // Cleared because the tick callback captures this object.
    clock.SetSecondTick({});
}

bool Vx5Engine::SetupConnection()
{
    tagTCPIPPara params = state.ConnParams;
    int reWriteMode = state.ReWriteMode;
    // Works on copies, so a cancelled dialog leaves the state's parameters unchanged.
    if (!op.EditConnectionSettings(params, reWriteMode)) {
        // The program ends here: nothing is sent and no Telnet object exists.
        settingsCancelled = true;
        op.CloseMainWindow();
        return false;
    }

    state.ConnParams = params;
    state.ReWriteMode = reWriteMode;
    state.PasswordText = secrets.gatewayPassword;
    // The Telnet object is created only after the operator confirms, with the password from the
    // secrets.
    gateway.CreateTelnet(state.PasswordText, state.ConnParams.IPAddress, options.telnetPort);

    op.SetStatusText(Discovery::kCheckLine);
    clock.Pump();
    op.ShowWait(GatewayDisplay::kWaitCaption, Discovery::kCheckLine, false);

    if (state.ReWriteMode != 0) {
        // The R/W waits in its boot loader and is not searched for; nothing else
        // would take the dialog down again.
        op.HideWait();
        op.SetStatusText(QString());
        return true;
    }
    publish(Phase::Search);
    // The start-up search shows the wait dialog and probes the current speed first, unless a
    // remembered speed takes that probe's place.
    return discovery.FindReaderWriter(true, true, rememberedSpeed());
}

void Vx5Engine::publish(Phase phase)
{
    // Without an observer nothing is reported.
    if (!progressObserver)
        return;
    Progress p;
    p.phase = phase;
    p.pagesTotal = flash::kProgrammedPages;
    p.inBootLoader = inBootLoader;
    progressObserver->OnProgress(p);
}

void Vx5Engine::SetProgressObserver(ProgressObserver* observer)
{
    progressObserver = observer;
    update.SetProgressObserver(observer);
}

QString Vx5Engine::SupportedModel()
{
    return FirmwareImage::SupportedModel();
}

bool Vx5Engine::IsSupportedModel(const QString& model)
{
    return FirmwareImage::IsSupportedModel(model);
}

int Vx5Engine::rememberedSpeed() const
{
    if (!options.rememberSpeed || options.stateFile.isEmpty())
        return 0;
    // Returns 0 when nothing is kept for this address and port; a 0 makes the search skip the
    // known-speed probe entirely.
    return SpeedMemory::Recall(options.stateFile, state.ConnParams.IPAddress, state.ConnParams.ClientPort);
}

int Vx5Engine::speedBeforeUpdate() const
{
    if (!options.rememberSpeed)
        return 0;
    // In rewrite mode nothing was searched for: the speed kept from an earlier
    // run is the best guess at where the new firmware will talk.
    return discovery.SpeedConfirmed ? discovery.SpeedFound : rememberedSpeed();
}

void Vx5Engine::rememberSpeedFound()
{
    // A speed found where the gateway already was is unknown; the one kept stays.
    if (!options.rememberSpeed || options.stateFile.isEmpty() || !discovery.SpeedConfirmed)
        return;
    // A failed write changes neither the start-up nor the update; it is only logged.
    if (!SpeedMemory::Remember(options.stateFile, state.ConnParams.IPAddress, state.ConnParams.ClientPort,
                               discovery.SpeedFound))
        qCDebug(lcEngine) << "speed found not kept";
}

StartupResult Vx5Engine::Start()
{
    StartupResult result;
    clock.Pump();
    op.BringMainToFront();

    const bool ok = SetupConnection();
    // Checked before ok: a cancel also returns false but must not be reported as a bad address.
    if (settingsCancelled) {
        result.settingsCancelled = true;
        return result; // the window is closing: the program ends quietly
    }
    // In rewrite mode SetupConnection returns true without any search, so found stays false there.
    readerWriterFound = ok && state.ReWriteMode == 0;

    if (!ok) {
        state.ErrorText = kBadAddress;
        op.AddLog(state.ErrorText);
        op.AddLog(kCheckConnection);
        state.UpdateEnabled = 0;
        op.ShowError(state.ErrorText);
    } else if (state.ReWriteMode != 0) {
        op.AddLog(kRewriteModeLog);
        state.UpdateEnabled = 1;
        state.ErrorText.clear();
    } else {
        // The version is read again after the search; the model is checked only when it answers,
        // and the version only for a supported model.
        const bool answered = rw.GetRomVersion(false);
        if (answered) {
            const bool supported = rw.CheckModel(true);
            if (supported)
                rw.CheckRomVersion();
            if (!supported) {
                state.ErrorText = kUnsupported;
                state.UpdateEnabled = 0;
                op.ShowError(state.ErrorText);
            } else {
                state.UpdateEnabled = 1;
                // Kept only once the model is supported, so an unsupported R/W's speed is not
                // remembered.
                rememberSpeedFound();
            }
        } else {
            state.UpdateEnabled = 0;
            state.ErrorText = kNotFound;
            op.AddLog(state.ErrorText);
            op.AddLog(kCheckConnection);
        }
    }
    op.AddLog(QString());
    op.AppendCaption(QString::fromLatin1(kCaptionSuffix) + (options.FastMode() ? kFastCaption : QString()));

    result.rewriteMode = state.ReWriteMode != 0;
    // Rewrite mode means the R/W is taken to wait in its boot loader; Update reports this flag
    // until a run changes it.
    inBootLoader = result.rewriteMode;
    result.found = readerWriterFound;
    // 0 when the search did not find the R/W, and also when it answered at the gateway's current
    // speed.
    result.speedFound = readerWriterFound ? discovery.SpeedFound : 0;
    result.romVersion = RomVersionText();
    result.model = withoutPadding(ModelText());
    result.allowed = state.UpdateEnabled != 0;
    if (!result.allowed)
        result.whyNotAllowed = state.ErrorText;
    return result;
}

UpdateResult Vx5Engine::Update(const UpdateRequest& request)
{
    UpdateResult result;
    result.pagesTotal = flash::kProgrammedPages;
    result.romVersionBefore = RomVersionText();
    result.inBootLoader = inBootLoader;
    // Only an update that would run can find that it has nothing to do.
    if (request.skipCurrent && state.UpdateEnabled && !result.romVersionBefore.isEmpty() &&
        result.romVersionBefore == image.VersionText()) {
        // Nothing is sent: pagesWritten stays 0 and romVersionAfter empty.
        result.verdict = Verdict::Current;
        return result;
    }

    // The ROM version counts as read after the update only when the search after
    // the restart reads it again.
    const auto romVersionBefore = state.RomVersion;
    // Cleared so that RomVersionText after the run is empty unless the search after the restart
    // reads the version again.
    state.RomVersion.fill('\0');
    const int runsBefore = update.Runs;
    update.MnUpdate1Click();
    // An unchanged run count means the update refused to start, so the earlier version is put back
    // and the refusal text returned with verdict None.
    if (update.Runs == runsBefore) {
        state.RomVersion = romVersionBefore;
        result.whyRefused = update.Refused;
        return result;
    }

    result.verdict = update.Succeeded ? Verdict::Ok : Verdict::Ng;
    if (!update.Succeeded) {
        result.failStage = update.FailedStage;
        result.advice = update.Advice;
    }
    result.pagesWritten = update.PagesWritten;
    result.romVersionAfter = RomVersionText();
    // After success the new firmware runs; after a failure past the boot-loader entry the R/W is
    // left waiting there.
    inBootLoader = update.BootLoaderEntered && !update.Succeeded;
    result.inBootLoader = inBootLoader;
    result.durationMs = update.DurationMs;
    return result;
}

QString Vx5Engine::RomVersionText() const
{
    return replyText(state.RomVersion);
}

QString Vx5Engine::ModelText() const
{
    return replyText(state.ModelName);
}

} // namespace vx5
