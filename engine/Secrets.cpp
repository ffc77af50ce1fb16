/*
 * Reads the optional INI override of the three access keys, keeping each value only when it has
 * the shape the gateway or R/W expects, and the built-in default otherwise.
 */
#include "engine/Secrets.h"

#include "engine/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace vx5 {

namespace {

// An empty string passes; only characters from space to tilde pass, so any control or non-ASCII
// character fails.
bool isAsciiPrintable(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// An empty string passes too, so callers check the length themselves.
bool allDigits(const QString& s)
{
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

QString Secrets::ConfigFilePath()
{
    // On Linux this base is usually ~/.config; the file sits in its VX5Update subfolder.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("VX5Update/VX5Update.ini"));
}

Secrets Secrets::Load(const QString& path)
{
    Secrets s;
    // An empty path or a missing file yields all defaults without opening anything.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return s;
    const QSettings ini(path, QSettings::IniFormat);

    // The peers expect fixed shapes; a malformed value would only lock the
    // operator out, so it is ignored in favour of the default. Values are never
    // printed, only the key name.
    const QString pw = ini.value(QStringLiteral("gateway/password")).toString();
    // Presence is tested apart from the value, so a present but empty password warns while an
    // absent one stays silent.
    if (ini.contains(QStringLiteral("gateway/password"))) {
        if (!pw.isEmpty() && pw.size() <= 64 && isAsciiPrintable(pw))
            s.gatewayPassword = pw;
        else
            qCWarning(lcEngine) << "ignoring malformed gateway/password";
    }
    const QString ac = ini.value(QStringLiteral("device/accessCode")).toString();
    if (ini.contains(QStringLiteral("device/accessCode"))) {
        // Exactly nine digits: a nine-character value with a letter in it keeps the default.
        if (ac.size() == 9 && allDigits(ac))
            s.accessCode = ac;
        else
            qCWarning(lcEngine) << "ignoring malformed device/accessCode";
    }
    const QString id = ini.value(QStringLiteral("device/idCode")).toString();
    if (ini.contains(QStringLiteral("device/idCode"))) {
        if (id.size() == 7 && isAsciiPrintable(id))
            s.idCode = id;
        else
            qCWarning(lcEngine) << "ignoring malformed device/idCode";
    }
    return s;
}

} // namespace vx5
