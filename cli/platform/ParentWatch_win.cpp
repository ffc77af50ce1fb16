// Windows: the process that started this one is found in the system's list of
// processes and waited on through its handle, which is signalled when it ends,
// however it ends; a QWinEventNotifier hands that to the event loop. A process id
// is given out again once its process is gone, so the process found must have
// started before this one: otherwise it is another's, and the parent is gone.
#include "cli/platform/ParentWatch.h"

#include <QObject>
#include <QTimer>
#include <QWinEventNotifier>

#include <windows.h>
#include <tlhelp32.h>

namespace vx5::cli::platform {

namespace {

enum class Parent { Unknown, Gone, Running };

quint64 ticksOf(const FILETIME& t)
{
    return (static_cast<quint64>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The parent's handle in *handle when it runs.
Parent findParent(HANDLE* handle)
{
    const DWORD self = ::GetCurrentProcessId();
    DWORD parentId = 0;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return Parent::Unknown;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parentId = entry.th32ParentProcessID;
            break;
        }
    }
    ::CloseHandle(snapshot);
    if (parentId == 0)
        return Parent::Unknown;
    const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId);
    if (process == nullptr)
        return Parent::Gone;
    FILETIME parentStart{}, selfStart{}, exitTime{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &parentStart, &exitTime, &kernel, &user) ||
        !::GetProcessTimes(::GetCurrentProcess(), &selfStart, &exitTime, &kernel, &user) ||
        ticksOf(parentStart) > ticksOf(selfStart)) {
        ::CloseHandle(process);
        return Parent::Gone;
    }
    *handle = process;
    return Parent::Running;
}

} // namespace

ParentWatch::ParentWatch(std::function<void()> onGone) : onGone_(std::move(onGone))
{
    auto* watch = new QObject;
    watch_.reset(watch);
    HANDLE parent = nullptr;
    switch (findParent(&parent)) {
    case Parent::Unknown:
        return;
    case Parent::Gone:
        QTimer::singleShot(0, watch, [this] { onGone_(); });
        return;
    case Parent::Running:
        break;
    }
    auto* notifier = new QWinEventNotifier(parent, watch);
    // Closed once the notifier no longer waits on it.
    QObject::connect(notifier, &QObject::destroyed, [parent] { ::CloseHandle(parent); });
    QObject::connect(notifier, &QWinEventNotifier::activated, watch, [this, notifier] {
        notifier->setEnabled(false);
        onGone_();
    });
}

ParentWatch::~ParentWatch() = default;

} // namespace vx5::cli::platform
