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

    bool FindReaderWriter(bool showWait, bool tryCurrent);
    bool ProbeReaderWriter();

    // The serial speed at which the last successful search found the R/W; 0 when
    // it answered at the gateway's current speed, which the tool cannot know.
    int SpeedFound = 0;

private:
    SocketLink& link_;
    RwCommands& rw_;
    GatewayControl& gateway_;
    Clock& clock_;
    SearchDisplay& op_;
};

} // namespace vx5
