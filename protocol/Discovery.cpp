// Connection set-up and the search for the R/W: at the gateway's current speed
// first, then at each speed of the scan table.
#include "protocol/Discovery.h"

#include "link/Logging.h"

#include <array>

#include "gateway/GatewayControl.h"
#include "gateway/TelnetSession.h"
#include "link/Clock.h"
#include "link/EngineState.h"
#include "link/Operator.h"
#include "link/Secrets.h"
#include "link/SocketLink.h"
#include "protocol/RwCommands.h"

namespace vx5 {

namespace {

const QString kWaitCaption = QStringLiteral("しばらくお待ちください");
const QString kCheckLine = QStringLiteral("------- Check VX5 R/W ----------");
const QString kFoundLog = QStringLiteral("Find VX5 R/W ");
const QString kSpeedLog = QStringLiteral("Speed  : ");

struct ScanAttempt {
    int gatewayCode;
    int speed;
};
// The R/W's normal firmware runs at one of these; 9600 last.
constexpr std::array<ScanAttempt, 3> kSpeedScan{{{1, 19200}, {2, 38400}, {0, 9600}}};

// The operation mode that the probe sets: nothing but a harmless question the
// normal firmware answers with a framed reply.
constexpr quint8 kProbeMode1 = 0;
constexpr quint8 kProbeMode2 = 0;
constexpr quint8 kProbeMode3 = 8;
constexpr quint16 kProbeModeWord = 0;
constexpr bool kProbeOption = false;

// Restores the status line and the wait dialog however the search ends.
class SearchGuard {
public:
    SearchGuard(Operator& op, bool showWait) : op_(op), showWait_(showWait) {}
    ~SearchGuard()
    {
        op_.SetStatusText(QString());
        if (showWait_)
            op_.HideWait();
    }
    SearchGuard(const SearchGuard&) = delete;
    SearchGuard& operator=(const SearchGuard&) = delete;

private:
    Operator& op_;
    bool showWait_;
};

} // namespace

Discovery::Discovery(SocketLink& link, RwCommands& rw, GatewayControl& gateway, Clock& clock, Operator& op,
                     EngineState& state, const Secrets& secrets, std::unique_ptr<TelnetSession>& telnet,
                     TelnetFactory makeTelnet)
    : link_(link), rw_(rw), gateway_(gateway), clock_(clock), op_(op), state_(state), secrets_(secrets),
      telnet_(telnet), makeTelnet_(std::move(makeTelnet))
{
}

bool Discovery::SetupConnection()
{
    tagTCPIPPara params = state_.ConnParams;
    int reWriteMode = state_.ReWriteMode;
    if (!op_.EditConnectionSettings(params, reWriteMode)) {
        // The program ends here: nothing is sent and no Telnet object exists.
        SettingsCancelled = true;
        op_.CloseMainWindow();
        return false;
    }

    state_.ConnParams = params;
    state_.ReWriteMode = reWriteMode;
    state_.PasswordText = secrets_.gatewayPassword;
    if (makeTelnet_)
        telnet_ = makeTelnet_(state_.PasswordText, state_.ConnParams.IPAddress);

    op_.SetStatusText(kCheckLine);
    clock_.Pump();
    op_.ShowWait(kWaitCaption, kCheckLine, false);

    if (state_.ReWriteMode != 0) {
        // The R/W waits in its boot loader and is not searched for; nothing else
        // would take the dialog down again.
        op_.HideWait();
        op_.SetStatusText(QString());
        return true;
    }
    return FindReaderWriter(true, true);
}

bool Discovery::FindReaderWriter(bool showWait, bool tryCurrent)
{
    bool found = false;
    bool connected = true;
    int speed = 0;
    const SearchGuard guard(op_, showWait);

    if (showWait) {
        op_.SetStatusText(kCheckLine);
        clock_.Pump();
        op_.ShowWait(kWaitCaption, kCheckLine, true);
    }

    clock_.Pump();
    op_.SetMainEnabled(false);

    if (tryCurrent) {
        connected = link_.OpenSocket() == 1;
        if (connected && ProbeReaderWriter())
            found = true;
    }

    if (!found && connected) {
        for (const ScanAttempt& attempt : kSpeedScan) {
            clock_.Pump();
            gateway_.GatewaySetSpeed(attempt.gatewayCode);
            link_.OpenSocket(); // a failed connection fails the probe below
            speed = attempt.speed;
            qCDebug(lcProtocol) << "probing at" << speed;
            if (ProbeReaderWriter()) {
                found = true;
                break;
            }
        }
    }

    op_.SetMainEnabled(true);

    if (found) {
        op_.AddLog(kFoundLog);
        if (!tryCurrent)
            op_.AddLog(kSpeedLog + QString::number(speed));
    }
    return found;
}

bool Discovery::ProbeReaderWriter()
{
    if (!link_.IsConnected())
        return false;
    // The first answer may be lost to a line that has just changed speed; only
    // the second decides.
    rw_.SetOperationMode(kProbeMode1, kProbeMode2, kProbeMode3, kProbeModeWord, kProbeOption);
    if (!rw_.SetOperationMode(kProbeMode1, kProbeMode2, kProbeMode3, kProbeModeWord, kProbeOption))
        return false;
    return rw_.GetRomVersion(true);
}

} // namespace vx5
