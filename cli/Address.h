// The gateway's address as the command line takes it: an IPv4 literal (never a
// name to look up) and decimal ports.
#pragma once

#include <QString>

namespace vx5::cli {

// Four decimal octets 0..255 without leading zeros, which some parsers would read
// as octal; short forms such as 127.1 and the unspecified 0.0.0.0 are refused.
bool IsIpv4Literal(const QString& text);

// A decimal port 1..65535, digits only (no sign, no hex, no spaces).
bool ParsePort(const QString& text, quint16& port);

} // namespace vx5::cli
