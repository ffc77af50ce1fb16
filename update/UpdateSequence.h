// The firmware update from the operator's command to the verdict.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "update/Progress.h"

namespace vx5 {

class BootLoader;
class Clock;
class FirmwareImage;
class GatewayControl;
class RwCommands;
class SocketLink;
class UpdateDisplay;
struct UpdateState;

class UpdateSequence {
public:
    // findAgain is the search for the R/W after its restart (true when found);
    // the update owns no search of its own.
    UpdateSequence(SocketLink& link, RwCommands& rw, BootLoader& boot, GatewayControl& gateway, Clock& clock,
                   UpdateDisplay& op, UpdateState& state, FirmwareImage& image, std::function<bool()> findAgain);

    void MnUpdate1Click();
    void RunUpdate();
    bool WriteImage();

    // Where the phases and pages of a run go; nullptr for nowhere.
    void SetProgressObserver(ProgressObserver* observer) { observer_ = observer; }

    // Counts the runs that reached a verdict: a command that leaves it as it was
    // started none (a command that comes while a run waits for its
    // acknowledgement among them). Refused: the text such a command showed or
    // logged; empty when it was ignored.
    int Runs = 0;
    QString Refused;
    // Of the last run: its verdict.
    bool Succeeded = false;
    // Of the last run: the step that failed, the advice lines logged after a
    // failure, the pages programmed, and the time from the command to the verdict.
    vx5::FailStage FailedStage = vx5::FailStage::SpeedChange;
    QStringList Advice;
    int PagesWritten = 0;
    quint32 DurationMs = 0;
    // Set when the program-mode command goes out (at the start in rewrite mode,
    // whose R/W already waits there): from then on the R/W has left its normal
    // firmware, and a run cut short before its verdict leaves it in the boot loader.
    bool BootLoaderEntered = false;

    // The gateway speed code that a failed update in rewrite mode restores.
    static int NormalSpeedCode(int normalSpeedSel);
    // What the operator is told to do after a failure at failStage; fasterEchoFailed:
    // the boot loader did not take a speed above the default one.
    static QStringList AdviceFor(vx5::FailStage failStage, bool rewriteRun, bool fasterEchoFailed = false);

private:
    // The numbered steps of a run; each returns false when the update stops there.
    bool runSteps(quint32 started, bool rewriteRun);
    bool enterProgramMode();
    bool checkId();
    bool erase();
    bool write();
    bool verify();
    // One boot-loader step between its progress texts and its log line.
    bool step(Phase phase, const QString& label, const QString& title, bool (UpdateSequence::*run)(),
              const QString& okLog, const QString& ngLog, vx5::FailStage stage);
    void publish(Phase phase, int pagesDone = 0);
    bool eraseAll();
    bool verifyCrc();
    void showVerdict(bool ok, bool rewriteRun);

    bool running_ = false; // an update is under way
    bool locked_ = false;  // an update failed: no more until the program restarts
    SocketLink& link_;
    RwCommands& rw_;
    BootLoader& boot_;
    GatewayControl& gateway_;
    Clock& clock_;
    UpdateDisplay& op_;
    UpdateState& state_;
    FirmwareImage& image_;
    std::function<bool()> findAgain_;
    ProgressObserver* observer_ = nullptr;
};

} // namespace vx5
