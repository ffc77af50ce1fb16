// The firmware update from the operator's command to the verdict: program mode,
// boot-loader speed, ID check, erase, write, verify, restart, and the advice
// that follows a failure.
#include "update/UpdateSequence.h"

#include "update/Logging.h"

#include <QStringList>

#include "gateway/GatewayControl.h"
#include "link/Clock.h"
#include "link/SocketLink.h"
#include "protocol/RwCommands.h"
#include "update/BootLoader.h"
#include "update/FirmwareImage.h"
#include "update/FlashLayout.h"
#include "update/UpdateDisplay.h"
#include "update/UpdateState.h"

namespace vx5 {

namespace {

constexpr int kAfterProgramModeMs = 500;
constexpr int kShortPauseMs = 1;
constexpr int kAfterLockBitMs = 100;
constexpr int kAfterRestartMs = 500;
constexpr quint32 kKeptPages = (flash::kKeptEnd - flash::kKeptStart + 1) / flash::kPageSize; // 32

const QString kNoImage = QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください。");
const QString kDoNotPowerOff = QStringLiteral("書き込み中は、電源を切らないでください");
const QString kStarting = QStringLiteral("マイコン書き込み開始...");

const QString kIdOk = QStringLiteral("ID照合     : OK");
const QString kIdNg = QStringLiteral("ID照合     : NG");
const QString kErasing = QStringLiteral("イレース中...");
const QString kEraseTitle = QStringLiteral("イレース");
const QString kEraseOk = QStringLiteral("イレース   : OK");
const QString kEraseNg = QStringLiteral("イレース   : NG");
const QString kWriting = QStringLiteral("ライト中...");
const QString kWriteTitle = QStringLiteral("ライト");
const QString kWriteOk = QStringLiteral("ライト     : OK");
const QString kWriteNg = QStringLiteral("ライト     : NG");
const QString kVerifying = QStringLiteral("ベリファイ中...");
const QString kVerifyTitle = QStringLiteral("ベリファイ");
const QString kVerifyOk = QStringLiteral("ベリファイ : OK");
const QString kVerifyNg = QStringLiteral("ベリファイ : NG");
const QString kElapsed = QStringLiteral("実行時間: ");

const QString kDoneLog = QStringLiteral("アップデートが正常に終了しました。");
const QString kDoneLabel = QStringLiteral("アップデートが正常に終了しました");
const QString kFailedLog = QStringLiteral("アップデートに失敗しました。");
const QString kFailedLabel = QStringLiteral("アップデートに失敗しました");
const QString kVerdictOk = QStringLiteral("OK");
const QString kVerdictNg = QStringLiteral("NG");

const QString kAdviceCheckConnection = QStringLiteral("R/Wの接続、設定を確認してください。");
const QString kAdvicePowerCycle = QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。");
const QString kAdviceRetry = QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。");
const QString kAdviceDefaultSpeed = QStringLiteral("通信速度を標準（57600bps）に戻すと書き込めることがあります。");
const QString kAdviceRewrite =
    QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。");

// minutes:seconds:milliseconds
QString formatElapsed(quint32 ms)
{
    const quint32 minutes = ms / 60000;
    const quint32 seconds = (ms / 1000) % 60;
    const quint32 millis = ms % 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

} // namespace

UpdateSequence::UpdateSequence(SocketLink& link, RwCommands& rw, BootLoader& boot, GatewayControl& gateway,
                               Clock& clock, UpdateDisplay& op, UpdateState& state, FirmwareImage& image,
                               std::function<bool()> findAgain)
    : link_(link), rw_(rw), boot_(boot), gateway_(gateway), clock_(clock), op_(op), state_(state), image_(image),
      findAgain_(std::move(findAgain))
{
}

int UpdateSequence::NormalSpeedCode(int normalSpeedSel)
{
    switch (normalSpeedSel) {
    case 0:
        return 1;
    case 1:
        return 0;
    default:
        return 2;
    }
}

QStringList UpdateSequence::AdviceFor(vx5::FailStage failStage, bool rewriteRun, bool fasterEchoFailed)
{
    // Where the R/W waits after the power cycle decides the way back. A
    // rewrite-mode run found it in its boot loader and leaves it there, whatever
    // failed; once the flash has been erased (the write and its CRC check come
    // after the erase) no whole firmware is left to start. Only rewrite mode
    // finds the boot loader: a normal start searches and finds nothing.
    const bool bootLoaderAfterPowerCycle = rewriteRun || failStage == FailStage::Erase ||
                                           failStage == FailStage::Write || failStage == FailStage::Verify;
    // The line may be too long or noisy for the faster speed; the boot loader's
    // state after that is unknown, so the tool never falls back on its own.
    if (failStage == FailStage::SpeedChange && fasterEchoFailed)
        return {kAdviceCheckConnection, kAdviceDefaultSpeed, kAdvicePowerCycle,
                bootLoaderAfterPowerCycle ? kAdviceRewrite : kAdviceRetry};
    if (bootLoaderAfterPowerCycle)
        return {kAdvicePowerCycle, kAdviceRewrite};
    if (failStage == FailStage::IdCheck)
        return {kAdvicePowerCycle, kAdviceRetry};
    // The speed change or the model check: the normal firmware starts again.
    return {kAdviceCheckConnection, kAdvicePowerCycle, kAdviceRetry};
}

void UpdateSequence::publish(Phase phase, int pagesDone)
{
    if (!observer_)
        return;
    Progress p;
    p.phase = phase;
    p.pagesDone = pagesDone;
    p.pagesTotal = flash::kProgrammedPages;
    p.inBootLoader = BootLoaderEntered;
    observer_->OnProgress(p);
}

void UpdateSequence::MnUpdate1Click()
{
    // The command is disabled while an update runs and after a failed one; a
    // call that slips through (a queued shortcut) must not start a second run.
    Refused.clear();
    if (running_ || locked_)
        return;
    if (state_.UpdateEnabled) {
        RunUpdate();
    } else {
        Refused = state_.ErrorText;
        op_.ShowError(state_.ErrorText);
    }
}

void UpdateSequence::RunUpdate()
{
    const quint32 started = clock_.GetTickCount();

    if (!image_.ImagePresent()) {
        Refused = kNoImage;
        op_.AddLog(kNoImage);
        return;
    }

    running_ = true;
    FailedStage = FailStage::SpeedChange;
    PagesWritten = 0;
    DurationMs = 0;
    Advice.clear();
    const bool rewriteRun = state_.ReWriteMode != 0;
    BootLoaderEntered = rewriteRun;
    link_.ResetIndices();
    op_.SetMainEnabled(false);

    op_.ResultCreate();
    clock_.Pump();
    op_.ResultSetLabel2(kDoNotPowerOff);
    op_.ResultSetLabel1(kStarting);
    clock_.Pump();

    const bool ok = runSteps(started, rewriteRun);
    DurationMs = clock_.GetTickCount() - started;
    ++Runs;
    Succeeded = ok;
    showVerdict(ok, rewriteRun);

    op_.ResultActivate();
    clock_.Pump();
    while (op_.ResultOpenFlag())
        clock_.WaitEvents(kPollMs);
    op_.ResultClose();

    op_.SetStepTitle(QString());
    op_.SetProgress(0);
    op_.SetMainEnabled(true);
    running_ = false;
}

bool UpdateSequence::runSteps(quint32 started, bool rewriteRun)
{
    // 1. Program mode: the normal firmware hands over to its boot loader. A
    //    rewrite-mode run finds the boot loader already waiting.
    if (!rewriteRun && !enterProgramMode()) {
        FailedStage = FailStage::ModelCheck;
        return false;
    }

    // 2. The boot loader and the gateway move to the boot loader's speed.
    publish(Phase::BootSpeed);
    const bool speedChanged = boot_.ChangeBootSpeed();
    clock_.Sleep(kShortPauseMs);
    if (!speedChanged)
        return false; // FailedStage stays SpeedChange

    // 3. ID check, 4. erase, 5. write, 6. verify: each runs only if all before it passed.
    link_.SetLossWatched(true);
    const bool ok = checkId() && erase() && write() && verify();
    link_.SetLossWatched(false);
    op_.AddLog(kElapsed + formatElapsed(clock_.GetTickCount() - started));

    if (ok) {
        // 7. Restart into the new firmware and find it again; the verdict does
        //    not depend on finding it.
        publish(Phase::Restart);
        boot_.SendRestart();
        clock_.Sleep(kAfterRestartMs);
        publish(Phase::SearchAfterRestart);
        if (findAgain_ && findAgain_())
            rw_.GetRomVersion(false);
    } else if (rewriteRun) {
        // The gateway goes back to the speed the R/W's normal firmware runs at.
        gateway_.GatewaySetSpeed(NormalSpeedCode(state_.NormalSpeedSel));
        link_.OpenSocket();
    }
    return ok;
}

bool UpdateSequence::enterProgramMode()
{
    publish(Phase::ProgramMode);
    if (!rw_.CheckModel(false))
        return false;
    BootLoaderEntered = true;
    publish(Phase::ProgramMode);
    rw_.EnterProgramMode();
    clock_.Sleep(kAfterProgramModeMs);
    return true;
}

bool UpdateSequence::checkId()
{
    publish(Phase::IdCheck);
    boot_.SendIdCode();
    clock_.Sleep(kShortPauseMs);
    const quint16 status = boot_.ReadStatus();
    const bool accepted = (status & BootLoader::kStatusIdAccepted) == BootLoader::kStatusIdAccepted;
    if (accepted) {
        op_.AddLog(kIdOk);
    } else {
        FailedStage = FailStage::IdCheck;
        op_.AddLog(kIdNg);
    }
    // The lock-bit command goes out whatever the ID check said.
    boot_.SendLockBit();
    clock_.Sleep(kAfterLockBitMs);
    return accepted;
}

bool UpdateSequence::step(Phase phase, const QString& label, const QString& title, bool (UpdateSequence::*run)(),
                          const QString& okLog, const QString& ngLog, vx5::FailStage stage)
{
    publish(phase);
    op_.ResultSetLabel1(label);
    clock_.Pump();
    op_.SetStepTitle(title);
    op_.SetAddressText(QString());
    const bool ok = (this->*run)();
    if (ok) {
        op_.AddLog(okLog);
    } else {
        FailedStage = stage;
        op_.AddLog(ngLog);
    }
    return ok;
}

bool UpdateSequence::erase()
{
    return step(Phase::Erase, kErasing, kEraseTitle, &UpdateSequence::eraseAll, kEraseOk, kEraseNg, FailStage::Erase);
}

bool UpdateSequence::write()
{
    return step(Phase::Write, kWriting, kWriteTitle, &UpdateSequence::WriteImage, kWriteOk, kWriteNg, FailStage::Write);
}

bool UpdateSequence::verify()
{
    return step(Phase::Verify, kVerifying, kVerifyTitle, &UpdateSequence::verifyCrc, kVerifyOk, kVerifyNg,
                FailStage::Verify);
}

bool UpdateSequence::eraseAll()
{
    return boot_.EraseAll();
}

bool UpdateSequence::verifyCrc()
{
    const bool ok = boot_.VerifyCrc();
    clock_.Pump();
    return ok;
}

void UpdateSequence::showVerdict(bool ok, bool rewriteRun)
{
    op_.ResultSetVerdictStyle(ok);
    if (ok) {
        // The R/W now runs its new normal firmware: the next update is a normal one.
        state_.ReWriteMode = 0;
        op_.AddLog(kDoneLog);
        op_.AddLog(QString());
        op_.ResultSetLabel2(kDoneLabel);
        op_.ResultSetLabel1(kVerdictOk);
        op_.PlaySound(Sound::Ring);
        return;
    }
    qCDebug(lcUpdate) << "update failed at stage" << static_cast<int>(FailedStage) << StageName(FailedStage)
                      << (rewriteRun ? "in rewrite mode" : "");
    op_.AddLog(kFailedLog);
    op_.AddLog(QString());
    op_.ResultSetLabel2(kFailedLabel);
    op_.ResultSetLabel1(kVerdictNg);
    op_.PlaySound(Sound::Alarm);
    op_.SetMainEnabled(true);
    op_.SetUpdateCommandEnabled(false);
    locked_ = true;
    const bool fasterEchoFailed =
        boot_.BaudEchoFailed() && state_.BootSpeedIndex == UpdateState::kFastBootSpeedIndex;
    Advice = AdviceFor(FailedStage, rewriteRun, fasterEchoFailed);
    for (const QString& line : Advice)
        op_.AddLog(line);
}

bool UpdateSequence::WriteImage()
{
    op_.SetProgress(0);
    int count = 0;
    const quint32 total = (state_.EndAddress - state_.StartAddress + 1) / flash::kPageSize - kKeptPages;

    // Returns false when the page was not programmed; the rest is not sent.
    auto writePage = [&](quint32 address) {
        boot_.ProgramPage(address / flash::kPageSize);
        if (!boot_.WaitProgramDone()) {
            qCDebug(lcUpdate) << "page" << Qt::hex << address / flash::kPageSize << "failed";
            return false;
        }
        ++count;
        PagesWritten = count;
        publish(Phase::Write, count);
        const float percent = static_cast<float>(count) * 100.0f / static_cast<float>(total) + 0.5f;
        op_.SetProgress(static_cast<int>(percent));
        return true;
    };

    for (quint32 a = flash::kRange1Start; a <= flash::kRange1End - (flash::kPageSize - 1); a += flash::kPageSize) {
        if (!writePage(a))
            return false;
    }
    for (quint32 a = flash::kRange2Start; a < state_.EndAddress; a += flash::kPageSize) {
        if (!writePage(a))
            return false;
    }
    return true;
}

} // namespace vx5
