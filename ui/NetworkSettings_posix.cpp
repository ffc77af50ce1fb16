// The desktop's network settings panel, started detached and without a shell.
#include "ui/NetworkSettings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace vx5 {

namespace {
struct Launcher {
    const char* program;
    QStringList arguments;
};
} // namespace

void OpenNetworkSettings()
{
#ifdef Q_OS_MACOS
    const Launcher launchers[] = {{"open", {QStringLiteral("/System/Library/PreferencePanes/Network.prefPane")}}};
#else
    // The first panel that is installed wins; desktops differ in which they ship.
    const Launcher launchers[] = {
        {"nm-connection-editor", {}},
        {"gnome-control-center", {QStringLiteral("network")}},
        {"systemsettings", {QStringLiteral("kcm_networkmanagement")}},
        {"xfce4-network-settings", {}},
    };
#endif
    for (const Launcher& l : launchers) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(l.program));
        if (!path.isEmpty() && QProcess::startDetached(path, l.arguments))
            return;
    }
}

} // namespace vx5
