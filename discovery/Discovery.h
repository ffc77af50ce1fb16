// The search for the R/W across the gateway's speeds: a sequence over both the
// R/W's commands and the gateway's speed change.
#pragma once

#include <QString>

#include "gateway/GatewayControl.h"

namespace vx5 {

class Clock;
class RwCommands;
class SocketLink;

// The operator side of a search: the wait dialog and the main window's input.
class SearchDisplay : public virtual GatewayDisplay {
public:
    // Hides the dialog's cancel parts, sets caption and line, then shows it.
    virtual void ShowWait(const QString& caption, const QString& line, bool stayOnTop) = 0;
    virtual void HideWait() = 0;
    virtual void SetMainEnabled(bool enabled) = 0;
};

class Discovery {
public:
    // The line of the wait dialog and the status line while the R/W is looked for.
    static inline const QString kCheckLine = QStringLiteral("------- Check VX5 R/W ----------");

    Discovery(SocketLink& link, RwCommands& rw, GatewayControl& gateway, Clock& clock, SearchDisplay& op);

    // knownSpeed: a speed of the scan at which the R/W answered before (fast
    // mode); 0 for none. It is probed first, after a gateway change to it, in
    // place of the probe at the current speed; the scan then follows without it.
    bool FindReaderWriter(bool showWait, bool tryCurrent, int knownSpeed = 0);
    bool ProbeReaderWriter();

    // True for the speeds of the scan (9600, 19200, 38400), the ones at which the
    // R/W's normal firmware runs.
    static bool IsScanSpeed(int bps);

    // The serial speed at which the last successful search found the R/W; 0 when
    // it answered at the gateway's current speed, which the tool cannot know.
    int SpeedFound = 0;
    // Of the same search: the gateway accepted the change to SpeedFound before the
    // R/W answered, so the line is known to run at it.
    bool SpeedConfirmed = false;

private:
    SocketLink& link_;
    RwCommands& rw_;
    GatewayControl& gateway_;
    Clock& clock_;
    SearchDisplay& op_;
};

} // namespace vx5
