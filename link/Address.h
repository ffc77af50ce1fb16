// The one rule for a gateway's address wherever a person or a file gives one:
// the command line, a targets file, the connection dialog's settings and the
// speed memory. An IPv4 literal only, never a name to look up.
#pragma once

#include <QString>
#include <optional>

namespace vx5 {

// Four decimal octets 0..255 without leading zeros (which some parsers read as
// octal); short forms such as 127.1 are refused. The value holds the first
// octet in its top byte.
std::optional<quint32> ParseIpv4(const QString& text);

// An address a connection can go to: ParseIpv4's form, and not the unspecified 0.0.0.0.
bool IsIpv4Host(const QString& text);

// A decimal port 1..65535, digits only (no sign, no hex, no spaces).
std::optional<quint16> ParsePort(const QString& text);
// Any number a person gives, by the same rule: digits only, at most maxDigits.
std::optional<int> ParseDecimal(const QString& text, int maxDigits = 9);

// HOST[:PORT] with HOST an IPv4 host and PORT defaultPort when left out.
struct HostPort {
    QString host;
    quint16 port = 0;
    QString Text() const { return host + QLatin1Char(':') + QString::number(port); } // "HOST:PORT"
};
std::optional<HostPort> ParseHostPort(const QString& text, quint16 defaultPort);

} // namespace vx5
