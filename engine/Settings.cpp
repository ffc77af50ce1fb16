/*
 * Parses the tool's non-key settings from the shared INI file, and separately scans the file's raw
 * text for values that a semicolon cuts short. Load goes through QSettings and keeps each key only
 * when it parses, leaving the struct's default otherwise. KeysCutShort reads the file itself,
 * bounded in size and only as a regular file, and walks it line by line, tracking the current
 * section, to name the affected keys. StateFolder derives the state directory from the speed
 * file's default path.
 */
#include "engine/Settings.h"

#include "engine/Logging.h"

#include <QFileInfo>
#include <QSettings>

#include "engine/SpeedMemory.h"
#include "files/Input.h"

namespace vx5 {

namespace {
const QString kBootSpeedKey = QStringLiteral("update/bootSpeed");
const QString kRememberSpeedKey = QStringLiteral("discovery/rememberSpeed");
const QString kHistoryKey = QStringLiteral("history/enabled");
const QString kHistoryMaxLogsKey = QStringLiteral("history/maxLogs");
// Far more than a settings file of this tool holds.
constexpr qint64 kMaxSettingsBytes = 1 << 20;

// Only the plain spellings: a typo must not switch fast mode on.
bool parseSwitch(const QString& text, bool& value)
{
    // Case and surrounding blanks are dropped, so " True " counts; "yes" or "on" returns false and
    // leaves value untouched.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1")) {
        value = true;
        return true;
    }
    if (t == QLatin1String("false") || t == QLatin1String("0")) {
        value = false;
        return true;
    }
    return false;
}
} // namespace

Settings Settings::Load(const QString& path)
{
    Settings s;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return s;
    const QSettings ini(path, QSettings::IniFormat);

    if (ini.contains(kBootSpeedKey)) {
        bool isNumber = false;
        // The text is trimmed before toInt, so " 115200" passes; any other number, such as 9600,
        // is refused by IsBootSpeed.
        const int bps = ini.value(kBootSpeedKey).toString().trimmed().toInt(&isNumber);
        if (isNumber && IsBootSpeed(bps))
            s.bootSpeed = bps;
        else
            qCWarning(lcEngine) << "ignoring malformed" << kBootSpeedKey;
    }
    if (ini.contains(kRememberSpeedKey)) {
        bool on = false;
        if (parseSwitch(ini.value(kRememberSpeedKey).toString(), on))
            s.rememberSpeed = on;
        else
            qCWarning(lcEngine) << "ignoring malformed" << kRememberSpeedKey;
    }
    if (ini.contains(kHistoryKey)) {
        // Starts at the default; it is copied into the settings only when the parse succeeds.
        bool on = true;
        if (parseSwitch(ini.value(kHistoryKey).toString(), on))
            s.keepHistory = on;
        else
            qCWarning(lcEngine) << "ignoring malformed" << kHistoryKey;
    }
    if (ini.contains(kHistoryMaxLogsKey)) {
        bool isNumber = false;
        const int cap = ini.value(kHistoryMaxLogsKey).toString().trimmed().toInt(&isNumber);
        // Zero is allowed and keeps every log; a negative cap leaves the default.
        if (isNumber && cap >= 0)
            s.historyMaxLogs = cap;
        else
            qCWarning(lcEngine) << "ignoring malformed" << kHistoryMaxLogsKey;
    }
    return s;
}

QStringList Settings::KeysCutShort(const QString& path)
{
    QStringList keys;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return keys;
    // A read error or a file past the 1 MiB bound yields no keys rather than a failure.
    const files::LimitedRead read = files::ReadLimited(path, kMaxSettingsBytes, files::Source::RegularOnly);
    if (!read.error.isEmpty() || read.tooLarge)
        return keys;
    QString text = QString::fromUtf8(read.data);
    // Both CRLF and a lone CR become LF, so the continuation join below sees a single line-end
    // form.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A backslash at the end of a line carries its value on into the next.
    text.replace(QLatin1String("\\\n"), QString());
    QString section;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Takes the section name after '[' up to the first ']', trimmed.
            section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without '=' or starting with it name no key and are skipped.
        if (equals <= 0)
            continue;
        const QString value = line.mid(equals + 1);
        bool quoted = false;
        bool cut = false;
        // Scans the value for a ';' outside double quotes, toggling quoted at each quote: a=x;y is
        // cut, a="x;y" is not.
        for (qsizetype i = 0; i < value.size() && !cut; ++i) {
            const QChar c = value.at(i);
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == QLatin1Char(';') && !quoted)
                cut = true;
            else if (c == QLatin1Char('\\') && i + 1 < value.size() && value.at(i + 1) != QLatin1Char(';'))
                ++i; // the next character is taken as it is; an escaped ';' is lost all the same
        }
        if (!cut)
            continue;
        const QString key = line.left(equals).trimmed();
        // Keys outside any section or under [General] are reported bare, all others as
        // section/key.
        const bool general = section.isEmpty() || section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0;
        const QString name = general ? key : section + QLatin1Char('/') + key;
        // A key repeated in the file is listed once.
        if (!keys.contains(name))
            keys << name;
    }
    return keys;
}

// Follows SpeedMemory::DefaultPath, so the folder is the speed file's parent, e.g.
// ~/.local/state/VX5Update on Linux when XDG_STATE_HOME is unset.
QString Settings::StateFolder()
{
    // Where the speeds are kept: one folder for everything the tool keeps of its own.
    return QFileInfo(SpeedMemory::DefaultPath()).absolutePath();
}

} // namespace vx5
