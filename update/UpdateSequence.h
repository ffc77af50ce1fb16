// The firmware update from the operator's command to the verdict.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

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

    // Of the last run: the step that failed, the advice lines logged after a
    // failure, and the pages programmed.
    int FailStage = 0;
    QStringList Advice;
    int PagesWritten = 0;
    // Set when the program-mode command goes out (at the start in rewrite mode,
    // whose R/W already waits there): from then on the R/W has left its normal
    // firmware, and a run cut short before its verdict leaves it in the boot loader.
    bool BootLoaderEntered = false;

    // The gateway speed code that a failed update in rewrite mode restores.
    static int NormalSpeedCode(int normalSpeedSel);
    // What the operator is told to do after a failure at failStage; fasterEchoFailed:
    // the boot loader did not take a speed above the default one.
    static QStringList AdviceFor(int failStage, bool rewriteRun, bool fasterEchoFailed = false);

private:
    // The numbered steps of a run; each returns false when the update stops there.
    bool runSteps(quint32 started, bool rewriteRun);
    bool enterProgramMode();
    bool checkId();
    bool erase();
    bool write();
    bool verify();
    // One boot-loader step between its progress texts and its log line.
    bool step(const QString& label, const QString& title, bool (UpdateSequence::*run)(), const QString& okLog,
              const QString& ngLog, int stage);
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
};

} // namespace vx5
