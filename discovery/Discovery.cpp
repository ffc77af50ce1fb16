// The search for the R/W: at the gateway's current speed first, then at each
// speed of the scan table, moving the gateway over Telnet between the probes.
#include "discovery/Discovery.h"

#include "discovery/Logging.h"

#include <array>

#include "gateway/GatewayControl.h"
#include "link/Clock.h"
#include "link/SocketLink.h"
#include "protocol/RwCommands.h"

namespace vx5 {

namespace {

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
    SearchGuard(SearchDisplay& op, bool showWait) : op_(op), showWait_(showWait) {}
    ~SearchGuard()
    {
        op_.SetStatusText(QString());
        if (showWait_)
            op_.HideWait();
    }
    SearchGuard(const SearchGuard&) = delete;
    SearchGuard& operator=(const SearchGuard&) = delete;

private:
    SearchDisplay& op_;
    bool showWait_;
};

} // namespace

Discovery::Discovery(SocketLink& link, RwCommands& rw, GatewayControl& gateway, Clock& clock, SearchDisplay& op)
    : link_(link), rw_(rw), gateway_(gateway), clock_(clock), op_(op)
{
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
        op_.ShowWait(GatewayDisplay::kWaitCaption, kCheckLine, true);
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
            qCDebug(lcDiscovery) << "probing at" << speed;
            if (ProbeReaderWriter()) {
                found = true;
                break;
            }
        }
    }

    op_.SetMainEnabled(true);

    if (found) {
        SpeedFound = speed;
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
