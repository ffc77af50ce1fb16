// Connection set-up and the search for the R/W across the gateway's speeds.
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace vx5 {

class Clock;
class GatewayControl;
class Operator;
class RwCommands;
class SocketLink;
class TelnetSession;
struct EngineState;
struct Secrets;

class Discovery {
public:
    // Factory of the Telnet object, created once the operator confirmed the settings.
    using TelnetFactory = std::function<std::unique_ptr<TelnetSession>(const QString& password, const QString& host)>;

    Discovery(SocketLink& link, RwCommands& rw, GatewayControl& gateway, Clock& clock, Operator& op,
              EngineState& state, const Secrets& secrets, std::unique_ptr<TelnetSession>& telnet,
              TelnetFactory makeTelnet);

    bool SetupConnection();
    bool FindReaderWriter(bool showWait, bool tryCurrent);
    bool ProbeReaderWriter();

    // Set when the operator cancelled the settings: the program is closing, and
    // nothing more may be logged or shown.
    bool SettingsCancelled = false;

private:
    SocketLink& link_;
    RwCommands& rw_;
    GatewayControl& gateway_;
    Clock& clock_;
    Operator& op_;
    EngineState& state_;
    const Secrets& secrets_;
    std::unique_ptr<TelnetSession>& telnet_;
    TelnetFactory makeTelnet_;
};

} // namespace vx5
