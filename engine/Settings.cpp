#include "engine/Settings.h"

#include "engine/Logging.h"

#include <QFileInfo>
#include <QSettings>

#include "engine/SpeedMemory.h"

namespace vx5 {

namespace {
const QString kBootSpeedKey = QStringLiteral("update/bootSpeed");
const QString kRememberSpeedKey = QStringLiteral("discovery/rememberSpeed");
const QString kHistoryKey = QStringLiteral("history/enabled");
const QString kHistoryMaxLogsKey = QStringLiteral("history/maxLogs");

// Only the plain spellings: a typo must not switch fast mode on.
bool parseSwitch(const QString& text, bool& value)
{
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
        bool on = true;
        if (parseSwitch(ini.value(kHistoryKey).toString(), on))
            s.keepHistory = on;
        else
            qCWarning(lcEngine) << "ignoring malformed" << kHistoryKey;
    }
    if (ini.contains(kHistoryMaxLogsKey)) {
        bool isNumber = false;
        const int cap = ini.value(kHistoryMaxLogsKey).toString().trimmed().toInt(&isNumber);
        if (isNumber && cap >= 0)
            s.historyMaxLogs = cap;
        else
            qCWarning(lcEngine) << "ignoring malformed" << kHistoryMaxLogsKey;
    }
    return s;
}

QString Settings::StateFolder()
{
    // Where the speeds are kept: one folder for everything the tool keeps of its own.
    return QFileInfo(SpeedMemory::DefaultPath()).absolutePath();
}

} // namespace vx5
