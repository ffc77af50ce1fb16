/*
 * Checks the gateway's address and port text character by character before any numeric conversion,
 * so toInt only ever sees short runs of ASCII digits.
 */
#include "cli/Address.h"

#include <QStringList>

namespace vx5::cli {

bool IsIpv4Literal(const QString& text)
{
    const QStringList octets = text.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return false;
    int sum = 0;
    for (const QString& octet : octets) {
        // Example: "010" fails on its leading zero and "1234" on its length, while a lone "0"
        // passes.
        if (octet.isEmpty() || octet.size() > 3 || (octet.size() > 1 && octet.startsWith(QLatin1Char('0'))))
            return false;
        for (const QChar c : octet) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const int value = octet.toInt();
        if (value > 255)
            return false;
        sum += value;
    }
    // No octet is below zero, so the sum is zero only for 0.0.0.0.
    return sum != 0;
}

bool ParsePort(const QString& text, quint16& port)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<quint16>(value);
    return true;
}

} // namespace vx5::cli
