// The speed at which each gateway's R/W last answered, kept between runs in a
// small state file of the user's, so that the next search can look there first.
// It holds addresses and speeds only, never a key. A missing, malformed or
// foreign file holds nothing; a newer write replaces it.
#pragma once

#include <QString>

namespace vx5 {

class SpeedMemory {
public:
    // Linux: $XDG_STATE_HOME/VX5Update/speeds.json (~/.local/state/VX5Update/speeds.json);
    // Windows: %LOCALAPPDATA%\VX5Update\speeds.json.
    static QString DefaultPath();

    // The serial speed remembered for the gateway at address:port; 0 when none.
    static int Recall(const QString& path, const QString& address, int port);
    // Keeps speed (9600, 19200 or 38400) for that gateway beside the others.
    // False, with nothing written, when the speed or the address is not one the
    // file can hold or the file cannot be written.
    static bool Remember(const QString& path, const QString& address, int port, int speed);
};

} // namespace vx5
