// Changing the gateway's serial speed over Telnet, with the close wait.
#pragma once

#include <QString>
#include <memory>

#include "link/OperatorLog.h"

namespace vx5 {

class Clock;
class MainTick;
class SocketLink;
class TelnetSession;
struct LinkState;

// The operator side of a speed change: the log, the status line, and the second
// wait dialog whose texts the close wait sets.
class GatewayDisplay : public virtual OperatorLog {
public:
    // The caption of both wait dialogs, the search's and the close wait's.
    static inline const QString kWaitCaption = QStringLiteral("しばらくお待ちください");

    virtual void PrepareCloseWait(const QString& caption, const QString& line) = 0;
};

class GatewayControl {
public:
    GatewayControl(SocketLink& link, MainTick& tick, Clock& clock, GatewayDisplay& op, LinkState& state);
    ~GatewayControl();

    // The Telnet object (TelNetCont1Dlg). This is its one owner: created once the
    // operator has confirmed the settings, dropped when the window closes. Until
    // then a speed change logs in nowhere and fails.
    void CreateTelnet(const QString& password, const QString& host, quint16 port);
    void DropTelnet();
    TelnetSession* Telnet() const { return telnet_.get(); }

    // Codes 0..4: 9600, 19200, 38400, 57600, 115200 bps; anything else 9600.
    static QString SpeedCommand(int code);

    // True when the gateway accepted the speed (its serial side runs at it from
    // then on, whether "save" went through or not). The callers of the default
    // sequence do not look: they learn it from their next step with the R/W.
    bool GatewaySetSpeed(int code);
    bool GatewayClose();

private:
    SocketLink& link_;
    MainTick& tick_;
    Clock& clock_;
    GatewayDisplay& op_;
    LinkState& state_;
    std::unique_ptr<TelnetSession> telnet_;
};

} // namespace vx5
