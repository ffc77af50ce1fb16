// Everything the main window owns apart from its widgets: the state, the link,
// the protocol, the Telnet object, the image and the update. Runs headless; the
// main window drives it and implements its Operator.
#pragma once

#include <QByteArray>
#include <memory>

#include "gateway/GatewayControl.h"
#include "gateway/TelnetSession.h"
#include "link/Clock.h"
#include "link/EngineState.h"
#include "link/Operator.h"
#include "link/Secrets.h"
#include "link/SocketLink.h"
#include "link/TickTimeout.h"
#include "protocol/Discovery.h"
#include "protocol/Frame.h"
#include "protocol/RwCommands.h"
#include "update/BootLoader.h"
#include "update/FirmwareImage.h"
#include "update/UpdateSequence.h"

namespace vx5 {

struct EngineOptions {
    quint16 telnetPort = TelnetSession::kTelnetPort; // tests run a gateway on another port
};

class Vx5Engine {
public:
    Vx5Engine(Clock& clock, Operator& op, QByteArray image, Secrets secrets = Secrets::Load(),
              EngineOptions options = {});
    ~Vx5Engine();

    // The start-up sequence, run once when the main window is first shown.
    void FormShow();
    // The update command (tool button, menu item, Ctrl+U).
    void MnUpdate1Click() { update.MnUpdate1Click(); }

    Clock& clock;
    Operator& op;
    Secrets secrets;
    EngineOptions options;
    EngineState state;
    MainTick tick;
    SocketLink link;
    ReplyReader reader;
    RwCommands rw;
    std::unique_ptr<TelnetSession> telnet; // TelNetCont1Dlg, created by SetupConnection
    GatewayControl gateway;
    Discovery discovery;
    FirmwareImage image;
    BootLoader boot;
    UpdateSequence update;

    static constexpr const char* kCaptionSuffix = " for VX5-M417";
};

} // namespace vx5
