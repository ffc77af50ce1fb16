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

struct StopBridge::Impl {
    std::function<void(StopRequest)> onStop;
    HANDLE stopEvent = nullptr;
    std::unique_ptr<QWinEventNotifier> console;
    std::unique_ptr<QWinEventNotifier> fleet;
};

StopBridge::StopBridge(std::function<void(StopRequest)> onStop) : impl_(std::make_unique<Impl>())
{
    impl_->onStop = std::move(onStop);
    Impl* impl = impl_.get();

    g_wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (g_wake) {
        for (auto& p : g_pending)
            p.store(0);
        impl->console = std::make_unique<QWinEventNotifier>(g_wake);
        QObject::connect(impl->console.get(), &QWinEventNotifier::activated, impl->console.get(), [impl] {
            for (StopRequest r : kRequests) {
                for (int n = g_pending[indexOf(r)].exchange(0); n > 0; --n)
                    impl->onStop(r);
            }
        });
        ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    }

    // Created or opened: the fleet may have set it before this process got here.
    impl->stopEvent = ::CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<LPCWSTR>(stopEventName().utf16()));
    if (impl->stopEvent) {
        impl->fleet = std::make_unique<QWinEventNotifier>(impl->stopEvent);
        QObject::connect(impl->fleet.get(), &QWinEventNotifier::activated, impl->fleet.get(),
                         [impl] { impl->onStop(StopRequest::Interrupt); });
    }
}

StopBridge::~StopBridge()
{
    impl_->fleet.reset();
    if (impl_->stopEvent)
        ::CloseHandle(impl_->stopEvent);
    if (impl_->console) {
        ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
        impl_->console.reset();
        ::CloseHandle(g_wake);
        g_wake = nullptr;
    }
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
