// The search for the R/W: at the gateway's current speed first (or, in fast
// mode, at the speed it answered at before), then at each speed of the scan
// table, moving the gateway over Telnet between the probes.
#include "discovery/Discovery.h"

#include "discovery/Logging.h"

#include <algorithm>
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

bool Discovery::IsScanSpeed(int bps)
{
    return std::any_of(kSpeedScan.begin(), kSpeedScan.end(), [bps](const ScanAttempt& a) { return a.speed == bps; });
}

bool Discovery::FindReaderWriter(bool showWait, bool tryCurrent, int knownSpeed)
{
    bool found = false;
    bool connected = true;
    int speed = 0;
    bool confirmed = false;
    const SearchGuard guard(op_, showWait);

    const auto known = std::find_if(kSpeedScan.begin(), kSpeedScan.end(),
                                    [knownSpeed](const ScanAttempt& a) { return a.speed == knownSpeed; });
    const bool haveKnown = known != kSpeedScan.end();

    if (showWait) {
        op_.SetStatusText(kCheckLine);
        clock_.Pump();
        op_.ShowWait(GatewayDisplay::kWaitCaption, kCheckLine, true);
    }

    clock_.Pump();
    op_.SetMainEnabled(false);

    // Probes at one scan speed after moving the gateway there; true when the
    // gateway took the speed.
    auto probeAt = [&](const ScanAttempt& attempt) {
        clock_.Pump();
        const bool taken = gateway_.GatewaySetSpeed(attempt.gatewayCode);
        link_.OpenSocket(); // a failed connection fails the probe below
        speed = attempt.speed;
        qCDebug(lcDiscovery) << "probing at" << speed << (taken ? "" : "(gateway kept its speed)");
        found = ProbeReaderWriter();
        confirmed = found && taken;
        return taken;
    };

    if (tryCurrent) {
        // The connection is tried first in any case: without it nothing else is.
        // With a known speed the probe at the current one is left out: the normal
        // firmware runs only at the scan speeds, and every one of them follows.
        connected = link_.OpenSocket() == 1;
        if (connected && !haveKnown && ProbeReaderWriter())
            found = true;
    }

    bool knownTaken = false;
    if (!found && connected && haveKnown)
        knownTaken = probeAt(*known);

    if (!found && connected) {
        for (const ScanAttempt& attempt : kSpeedScan) {
            // Probed just now; when the gateway refused it, that probe ran at the
            // current speed and this one still counts.
            if (knownTaken && &attempt == &*known)
                continue;
            probeAt(attempt);
            if (found)
                break;
        }
    }

    op_.SetMainEnabled(true);

    if (found) {
        SpeedFound = speed;
        SpeedConfirmed = confirmed;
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
