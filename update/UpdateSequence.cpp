// The firmware update from the operator's command to the verdict: program mode,
// boot-loader speed, ID check, erase, write, verify, restart, and the advice
// that follows a failure.
#include "update/UpdateSequence.h"

#include "link/Logging.h"

#include <QStringList>

#include "gateway/GatewayControl.h"
#include "link/Clock.h"
#include "link/EngineState.h"
#include "link/Operator.h"
#include "link/SocketLink.h"
#include "protocol/Discovery.h"
#include "protocol/RwCommands.h"
#include "update/BootLoader.h"
#include "update/Crc16.h"
#include "update/FirmwareImage.h"

namespace vx5 {

namespace {

// FailStage values: the step that failed.
constexpr int kStageSpeed = 0;
constexpr int kStageId = 1;
constexpr int kStageErase = 2;
constexpr int kStageWrite = 3;
constexpr int kStageVerify = 4;
constexpr int kStageModel = 5;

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
const QString kAdviceRewrite =
    QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。");

QStringList adviceFor(int failStage)
{
    switch (failStage) {
    case kStageWrite:
        return {kAdvicePowerCycle, kAdviceRewrite};
    case kStageId:
    case kStageErase:
    case kStageVerify:
        return {kAdvicePowerCycle, kAdviceRetry};
    default: // the speed change or the model check
        return {kAdviceCheckConnection, kAdvicePowerCycle, kAdviceRetry};
    }
}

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

UpdateSequence::UpdateSequence(SocketLink& link, RwCommands& rw, BootLoader& boot, Discovery& discovery,
                               GatewayControl& gateway, Clock& clock, Operator& op, EngineState& state,
                               FirmwareImage& image)
    : link_(link), rw_(rw), boot_(boot), discovery_(discovery), gateway_(gateway), clock_(clock), op_(op),
      state_(state), image_(image)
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

void UpdateSequence::MnUpdate1Click()
{
    // The command is disabled while an update runs and after a failed one; a
    // call that slips through (a queued shortcut) must not start a second run.
    if (running_ || locked_)
        return;
    if (state_.UpdateEnabled)
        RunUpdate();
    else
        op_.ShowError(state_.ErrorText);
}

void UpdateSequence::RunUpdate()
{
    const quint32 started = clock_.GetTickCount();

    if (!image_.ImagePresent()) {
        op_.AddLog(kNoImage);
        return;
    }

    running_ = true;
    FailStage = kStageSpeed;
    link_.ResetIndices();
    op_.SetMainEnabled(false);

    op_.ResultCreate();
    clock_.Pump();
    op_.ResultSetLabel2(kDoNotPowerOff);
    op_.ResultSetLabel1(kStarting);
    clock_.Pump();

    bool ok = true;
    if (state_.ReWriteMode == 0) {
        ok = rw_.CheckModel(false);
        if (ok) {
            rw_.EnterProgramMode();
            clock_.Sleep(kAfterProgramModeMs);
        } else {
            FailStage = kStageModel;
        }
    }

    if (ok) {
        ok = boot_.ChangeBootSpeed();
        clock_.Sleep(kShortPauseMs);

        if (ok) {
            boot_.SendIdCode();
            clock_.Sleep(kShortPauseMs);
            const quint16 status = boot_.ReadStatus();
            if ((status & BootLoader::kStatusIdAccepted) == BootLoader::kStatusIdAccepted) {
                op_.AddLog(kIdOk);
            } else {
                FailStage = kStageId;
                ok = false;
                op_.AddLog(kIdNg);
            }

            boot_.SendLockBit();
            clock_.Sleep(kAfterLockBitMs);

            if (ok) {
                op_.ResultSetLabel1(kErasing);
                clock_.Pump();
                op_.SetStepTitle(kEraseTitle);
                op_.SetAddressText(QString());
                ok = boot_.EraseAll();
                if (ok) {
                    op_.AddLog(kEraseOk);
                } else {
                    FailStage = kStageErase;
                    op_.AddLog(kEraseNg);
                }
            }

            if (ok) {
                op_.ResultSetLabel1(kWriting);
                clock_.Pump();
                op_.SetStepTitle(kWriteTitle);
                op_.SetAddressText(QString());
                ok = WriteImage();
                if (ok) {
                    op_.AddLog(kWriteOk);
                } else {
                    FailStage = kStageWrite;
                    op_.AddLog(kWriteNg);
                }
            }

            if (ok) {
                op_.ResultSetLabel1(kVerifying);
                clock_.Pump();
                op_.SetStepTitle(kVerifyTitle);
                op_.SetAddressText(QString());
                ok = boot_.VerifyCrc();
                clock_.Pump();
                if (ok) {
                    op_.AddLog(kVerifyOk);
                } else {
                    FailStage = kStageVerify;
                    op_.AddLog(kVerifyNg);
                }
            }

            op_.AddLog(kElapsed + formatElapsed(clock_.GetTickCount() - started));

            if (ok) {
                boot_.SendRestart();
                clock_.Sleep(kAfterRestartMs);
                // The verdict does not depend on finding the R/W again.
                if (discovery_.FindReaderWriter(false, false))
                    rw_.GetRomVersion(false);
            } else if (state_.ReWriteMode != 0) {
                gateway_.GatewaySetSpeed(NormalSpeedCode(state_.NormalSpeedSel));
                link_.OpenSocket();
            }
        }
    }

    op_.ResultSetVerdictStyle(ok);
    if (ok) {
        op_.AddLog(kDoneLog);
        op_.AddLog(QString());
        op_.ResultSetLabel2(kDoneLabel);
        op_.ResultSetLabel1(kVerdictOk);
        op_.PlaySound(Sound::Ring);
    } else {
        qCDebug(lcUpdate) << "update failed at stage" << FailStage;
        op_.AddLog(kFailedLog);
        op_.AddLog(QString());
        op_.ResultSetLabel2(kFailedLabel);
        op_.ResultSetLabel1(kVerdictNg);
        op_.PlaySound(Sound::Alarm);
        op_.SetMainEnabled(true);
        op_.SetUpdateCommandEnabled(false);
        locked_ = true;
        for (const QString& line : adviceFor(FailStage))
            op_.AddLog(line);
    }

    op_.ResultActivate();
    clock_.Pump();
    while (op_.ResultOpenFlag())
        clock_.WaitEvents(kIdlePollMs);
    op_.ResultClose();

    op_.SetStepTitle(QString());
    op_.SetProgress(0);
    op_.SetMainEnabled(true);
    running_ = false;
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
