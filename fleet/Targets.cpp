// Strict, so that a typing mistake in one line stops the whole fleet before a
// single unit is touched.
#include "fleet/Targets.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include "files/Escape.h"
#include "files/Input.h"
#include "link/Address.h"

namespace vx5::fleet {

namespace {

constexpr int kMaxShownChars = 80; // of a bad line, in the error
// 1 << 20 is 1,048,576 bytes; ReadTargets refuses a larger file before any parsing.
constexpr qint64 kMaxFileBytes = 1 << 20;

} // namespace

TargetsResult ParseTargets(const QString& text)
{
    TargetsResult result;
    // Each map remembers the first line that claimed its key, so a duplicate's error can name that
    // line.
    QHash<QString, int> dataBridges; // "HOST:PORT" -> line
    QHash<QString, int> telnets;     // "HOST:TELNETPORT" -> line
    // Splitting on '\n' with the '\r' chop below accepts both LF and CRLF files; a final newline
    // leaves one empty line, skipped as blank.
    const QStringList lines = text.split(QLatin1Char('\n'));
    static const QRegularExpression kSpaces(QStringLiteral("[ \\t]+"));

    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Every error goes through here: it empties the targets already parsed, so a result with
        // an error never carries a partial list, and shows the line as read, comment included,
        // capped at kMaxShownChars.
        auto fail = [&](const QString& why) {
            result.targets.clear();
            result.error = QStringLiteral("line %1: %2: %3").arg(number).arg(why, files::EchoArgument(line, kMaxShownChars));
            return result;
        };

        QString content = line;
        // Everything from the first '#' on is dropped, even mid-line; a line of only a comment or
        // blanks is then skipped.
        const int hash = content.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            content.truncate(hash);
        content = content.trimmed();
        if (content.isEmpty())
            continue;

        const QStringList fields = content.split(kSpaces);
        if (fields.size() > 2)
            return fail(QStringLiteral("more than HOST[:PORT] [TELNETPORT]"));

        FleetTarget target;
        target.line = number;
        const QString& address = fields[0];
        const int colon = address.indexOf(QLatin1Char(':'));
        target.host = colon < 0 ? address : address.left(colon);
        if (!IsIpv4Host(target.host))
            return fail(QStringLiteral("not an IPv4 address"));
        const std::optional<quint16> port = colon < 0 ? kDefaultDataPort : ParsePort(address.mid(colon + 1));
        if (!port)
            return fail(QStringLiteral("the port is not 1..65535"));
        const std::optional<quint16> telnetPort = fields.size() < 2 ? kDefaultTelnetPort : ParsePort(fields[1]);
        if (!telnetPort)
            return fail(QStringLiteral("the Telnet port is not 1..65535"));
        target.port = *port;
        target.telnetPort = *telnetPort;

        const QString bridge = target.Gateway();
        const QString telnet = target.host + QLatin1Char(':') + QString::number(target.telnetPort);
        if (dataBridges.contains(bridge))
            return fail(QStringLiteral("the same gateway as line %1").arg(dataBridges.value(bridge)));
        if (telnets.contains(telnet))
            return fail(QStringLiteral("the same Telnet interface as line %1").arg(telnets.value(telnet)));
        dataBridges.insert(bridge, number);
        telnets.insert(telnet, number);
        result.targets.append(target);
    }
    // Reached only when no line failed: a file of nothing but blanks and comments is an error as
    // well.
    if (result.targets.isEmpty())
        result.error = QStringLiteral("no targets");
    return result;
}

TargetsResult ReadTargets(const QString& path)
{
    TargetsResult result;
    // Bounded by count, not by the size a pipe or a device claims (0).
    const files::LimitedRead read = files::ReadLimited(path, kMaxFileBytes);
    if (!read.error.isEmpty()) {
        result.error = QStringLiteral("cannot read the targets file %1: %2").arg(files::EchoArgument(path), read.error);
        return result;
    }
    if (read.tooLarge) {
        result.error = QStringLiteral("the targets file %1 is larger than %2 bytes").arg(files::EchoArgument(path)).arg(kMaxFileBytes);
        return result;
    }
    const QByteArray& text = read.data;
    // Decoded as UTF-8; a parse error, which starts with "line N:", gets the file's name in front
    // of it.
    result = ParseTargets(QString::fromUtf8(text));
    if (!result.error.isEmpty())
        result.error = files::EchoArgument(path) + QStringLiteral(": ") + result.error;
    return result;
}

QString UnitLogName(const FleetTarget& target)
{
    QString name = target.host + QLatin1Char('_') + QString::number(target.port) + QStringLiteral(".log");
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() || c.unicode() > 0x7F)
            c = c == QLatin1Char('.') || c == QLatin1Char('-') ? c : QChar(QLatin1Char('_'));
    }
    return name;
}

} // namespace vx5::fleet
