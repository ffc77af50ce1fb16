// The firmware update from the operator's command to the verdict.
#pragma once

namespace vx5 {

class BootLoader;
class Clock;
class Discovery;
class FirmwareImage;
class GatewayControl;
class Operator;
class RwCommands;
class SocketLink;
struct EngineState;

class UpdateSequence {
public:
    UpdateSequence(SocketLink& link, RwCommands& rw, BootLoader& boot, Discovery& discovery,
                   GatewayControl& gateway, Clock& clock, Operator& op, EngineState& state,
                   FirmwareImage& image);

    void MnUpdate1Click();
    void RunUpdate();
    bool WriteImage();

    int FailStage = 0; // of the last run

    // The gateway speed code that a failed update in rewrite mode restores.
    static int NormalSpeedCode(int normalSpeedSel);

private:
    bool running_ = false; // an update is under way
    bool locked_ = false;  // an update failed: no more until the program restarts
    SocketLink& link_;
    RwCommands& rw_;
    BootLoader& boot_;
    Discovery& discovery_;
    GatewayControl& gateway_;
    Clock& clock_;
    Operator& op_;
    EngineState& state_;
    FirmwareImage& image_;
};

} // namespace vx5
