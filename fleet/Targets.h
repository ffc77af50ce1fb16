// The targets file of a fleet: one gateway per line, read into a list before
// anything is sent, so that a bad line stops the run untouched.
#pragma once

#include <QList>
#include <QString>

namespace vx5::fleet {

// The gateway's data port and Telnet port when a line leaves them out.
constexpr quint16 kDefaultDataPort = 9004;
constexpr quint16 kDefaultTelnetPort = 23;

struct FleetTarget {
    QString host;          // IPv4, dotted decimal, as written (no name lookup ever)
    quint16 port = kDefaultDataPort;
    quint16 telnetPort = kDefaultTelnetPort;
    int line = 0;          // line number in the targets file, from 1

    // "HOST:PORT", as --gateway takes it and as the unit reports it.
    QString Gateway() const { return host + QLatin1Char(':') + QString::number(port); }
};

struct TargetsResult {
    QList<FleetTarget> targets;
    QString error; // empty when the whole file was good
};

// Parses the text of a targets file: `HOST[:PORT] [TELNETPORT]` per line, `#`
// starts a comment, blank lines are skipped. The first bad line ends the parse
// with an error that names its number and its text. Two lines for one data
// bridge, or for one Telnet interface, are an error too: two updates at once
// would move the same gateway's speed under each other's feet.
TargetsResult ParseTargets(const QString& text);

// Reads and parses the file; its errors name it. Larger than 1 MB is refused.
TargetsResult ReadTargets(const QString& path);

// The unit's log file name: HOST_PORT.log, nothing but [0-9A-Za-z._-].
QString UnitLogName(const FleetTarget& target);

} // namespace vx5::fleet
