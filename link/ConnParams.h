// The connection parameter record that travels between the settings dialog and
// the link, and the link's own part of the engine's state.
#pragma once

#include <QString>

namespace vx5 {

struct tagTCPIPPara {
    qint32 ServerPort = 0; // TCP port of server mode (carried along, never used)
    qint32 IPMode = 0;     // 0 client, 1 server
    qint32 ClientPort = 0; // the gateway's TCP port
    QString IPAddress;     // the gateway's IPv4 address, dotted decimal
};

struct LinkState {
    tagTCPIPPara ConnParams;
    int SocketTimeout = 10000; // ms, the longest a connect or close may take
};

} // namespace vx5
