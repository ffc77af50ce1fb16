// Windows: a unit starts without a console window of its own (CREATE_NO_WINDOW), so
// the operator's Ctrl+C reaches the fleet alone and a fleet of many opens no
// windows. There is no signal to send it; the fleet asks it to stop through the
// named event the unit waits on, Local\VX5Update.Stop.<its process id>
// (cli/platform/StopBridge_win.cpp), one set per request. The fleet creates the
// event as soon as the unit runs and holds it until the unit ends, so a request
// made before the unit has opened it is still there when it does.
#include "fleet/platform/UnitProcess.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QVariant>

#include <windows.h>

namespace vx5::fleet::platform {

namespace {

const char* const kStopEventProperty = "vx5StopEvent";

HANDLE stopEventOf(const QProcess& process)
{
    return reinterpret_cast<HANDLE>(process.property(kStopEventProperty).value<quintptr>());
}

} // namespace

void PrepareUnit(QProcess& process)
{
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
    QObject::connect(&process, &QProcess::started, &process, [&process] {
        const QString name = QStringLiteral("Local\\VX5Update.Stop.%1").arg(process.processId());
        const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
        process.setProperty(kStopEventProperty, QVariant::fromValue(reinterpret_cast<quintptr>(event)));
    });
    QObject::connect(&process, &QProcess::finished, &process, [&process] {
        if (const HANDLE event = stopEventOf(process))
            ::CloseHandle(event);
        process.setProperty(kStopEventProperty, QVariant());
    });
}

void AskUnitToStop(QProcess& process)
{
    if (process.state() != QProcess::Running)
        return;
    if (const HANDLE event = stopEventOf(process))
        ::SetEvent(event);
}

} // namespace vx5::fleet::platform
