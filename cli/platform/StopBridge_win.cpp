// Windows: the console's control events and the fleet's stop event, into the
// event loop. Ctrl+C and Ctrl+Break are the operator's interrupt (Ctrl+C on
// Linux); closing the console, logging off and shutting down end the program as
// SIGTERM does. The console calls the handler on a thread of its own, so the
// handler only counts the request and sets an event that a QWinEventNotifier
// hands to the loop.
//
// A fleet starts its units without a console, so no control event reaches them:
// it asks a unit to stop through a named event, Local\VX5Update.Stop.<unit's
// process id> (fleet/platform/UnitProcess_win.cpp), one set per Ctrl+C.
#include "cli/platform/StopBridge.h"

#include <QString>
#include <QWinEventNotifier>

#include <array>
#include <atomic>

#include <windows.h>

namespace vx5::cli::platform {

namespace {

constexpr std::array<StopRequest, 3> kRequests = {StopRequest::Interrupt, StopRequest::Terminate, StopRequest::HangUp};
std::array<std::atomic<int>, 3> g_pending{}; // per request, counted by the console's thread
HANDLE g_wake = nullptr;                    // set by the console's thread, waited on by the loop
HANDLE g_stopEvent = nullptr;               // the fleet's stop event for this process (one bridge at a time)

int indexOf(StopRequest r)
{
    return r == StopRequest::Terminate ? 1 : r == StopRequest::HangUp ? 2 : 0;
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (!closing && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    g_pending[indexOf(closing ? StopRequest::Terminate : StopRequest::Interrupt)].fetch_add(1);
    ::SetEvent(g_wake);
    // When the console closes, the system ends the process as soon as this returns
    // (at the latest after its own time limit): the run needs that time to stop,
    // write its verdict and logs, and exit by itself.
    if (closing)
        ::Sleep(INFINITE);
    return TRUE;
}

QString stopEventName()
{
    return QStringLiteral("Local\\VX5Update.Stop.%1").arg(::GetCurrentProcessId());
}

} // namespace

StopBridge::StopBridge(std::function<void(StopRequest)> onStop) : onStop_(std::move(onStop))
{
    // Both notifiers are children of the one watcher, so they go with it.
    auto* watch = new QObject;
    watch_.reset(watch);

    g_wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (g_wake) {
        for (auto& p : g_pending)
            p.store(0);
        auto* console = new QWinEventNotifier(g_wake, watch);
        QObject::connect(console, &QWinEventNotifier::activated, watch, [this] {
            for (StopRequest r : kRequests) {
                for (int n = g_pending[indexOf(r)].exchange(0); n > 0; --n)
                    onStop_(r);
            }
        });
        ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    }

    // Created or opened: the fleet may have set it before this process got here.
    g_stopEvent = ::CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<LPCWSTR>(stopEventName().utf16()));
    if (g_stopEvent) {
        auto* fleet = new QWinEventNotifier(g_stopEvent, watch);
        QObject::connect(fleet, &QWinEventNotifier::activated, watch, [this] { onStop_(StopRequest::Interrupt); });
    }
}

StopBridge::~StopBridge()
{
    if (g_wake)
        ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    watch_.reset();
    if (g_stopEvent)
        ::CloseHandle(g_stopEvent);
    if (g_wake)
        ::CloseHandle(g_wake);
    g_stopEvent = nullptr;
    g_wake = nullptr;
}

// The names of the POSIX signals the requests stand for, so that a run reports
// its stop in the same words on every platform (its log and JSON are the same).
const char* StopBridge::Name(StopRequest request)
{
    switch (request) {
    case StopRequest::Terminate:
        return "SIGTERM";
    case StopRequest::HangUp:
        return "SIGHUP";
    default:
        return "SIGINT";
    }
}

} // namespace vx5::cli::platform
