// Changing the gateway's serial speed over Telnet, with the close wait.
#pragma once

#include <QString>
#include <memory>

namespace vx5 {

class Clock;
class MainTick;
class Operator;
class SocketLink;
class TelnetSession;
struct EngineState;

class GatewayControl {
public:
    GatewayControl(SocketLink& link, MainTick& tick, Clock& clock, Operator& op, EngineState& state,
                   std::unique_ptr<TelnetSession>& telnet);

    // Codes 0..4: 9600, 19200, 38400, 57600, 115200 bps; anything else 9600.
    static QString SpeedCommand(int code);

    void GatewaySetSpeed(int code);
    bool GatewayClose();

private:
    SocketLink& link_;
    MainTick& tick_;
    Clock& clock_;
    Operator& op_;
    EngineState& state_;
    std::unique_ptr<TelnetSession>& telnet_;
};

} // namespace vx5
