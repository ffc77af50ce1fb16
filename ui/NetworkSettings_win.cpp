// The Network Connections panel of the Control Panel (ncpa.cpl), started detached.
// control.exe is looked up in the system folder, never in the current one.
#include "ui/NetworkSettings.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <windows.h>

namespace vx5 {

void OpenNetworkSettings()
{
    wchar_t system[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    const QString control = QDir(QString::fromWCharArray(system, int(n))).filePath(QStringLiteral("control.exe"));
    QProcess::startDetached(control, {QStringLiteral("ncpa.cpl")});
}

} // namespace vx5
