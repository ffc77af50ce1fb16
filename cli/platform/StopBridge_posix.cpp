// The signal handler only writes the signal's number to a socket pair, which is
// all a handler may safely do; a QSocketNotifier reads it in the event loop.
#include "cli/platform/StopBridge.h"

#include <QSocketNotifier>

#include <csignal>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace vx5::cli::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_old[std::size(kSignals)];
int g_pair[2] = {-1, -1}; // [0] written by the handler, [1] read by the notifier

void onSignal(int sig)
{
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pair[0], &c, 1);
}

} // namespace

StopBridge::StopBridge(std::function<void(StopRequest)> onStop) : onStop_(std::move(onStop))
{
    // Close-on-exec: a unit started by the fleet must not inherit the pair.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pair) != 0)
        return; // the signals keep their effect
    auto* notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read);
    watch_.reset(notifier);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
        char c = 0;
        if (::read(g_pair[1], &c, 1) == 1)
            onStop_(c == SIGTERM ? StopRequest::Terminate : c == SIGHUP ? StopRequest::HangUp : StopRequest::Interrupt);
    });
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &sa, &g_old[i]);
    }
}

StopBridge::~StopBridge()
{
    if (!watch_)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_old[i], nullptr);
    watch_.reset();
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

const char* StopBridge::Name(StopRequest request)
{
    return request == StopRequest::Terminate ? "SIGTERM" : request == StopRequest::HangUp ? "SIGHUP" : "SIGINT";
}

} // namespace vx5::cli::platform
