/*
 * Parses addresses and ports given as text, all through ParseDecimal's digits-only rule, which
 * refuses signs, spaces and overlong text before converting. ParseIpv4 builds a 32-bit value octet
 * by octet; IsIpv4Host and ParseHostPort build on it, and ParsePort bounds the range.
 */
#include "link/Address.h"

#include <QStringList>

namespace vx5 {

std::optional<int> ParseDecimal(const QString& text, int maxDigits)
{
    // The digit limit keeps toInt in range: at the default of 9, the largest value is 999999999,
    // below the int maximum.
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return text.toInt();
}

std::optional<quint32> ParseIpv4(const QString& text)
{
    const QStringList octets = text.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString& octet : octets) {
        const std::optional<int> n = ParseDecimal(octet, 3);
        // "0" alone is accepted, "010" is refused for its leading zero, and "256" is refused for
        // its range.
        if (!n || *n > 255 || (octet.size() > 1 && octet.startsWith(QLatin1Char('0'))))
            return std::nullopt;
        value = (value << 8) | static_cast<quint32>(*n);
    }
    return value;
}

bool IsIpv4Host(const QString& text)
{
    const std::optional<quint32> value = ParseIpv4(text);
    return value && *value != 0;
}

std::optional<quint16> ParsePort(const QString& text)
{
    const std::optional<int> value = ParseDecimal(text, 5);
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return static_cast<quint16>(*value);
}

std::optional<HostPort> ParseHostPort(const QString& text, quint16 defaultPort)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    HostPort result{colon < 0 ? text : text.left(colon), defaultPort};
    if (!IsIpv4Host(result.host))
        return std::nullopt;
    if (colon >= 0) {
        const std::optional<quint16> port = ParsePort(text.mid(colon + 1));
        if (!port)
            return std::nullopt;
        result.port = *port;
    }
    return result;
}

} // namespace vx5
