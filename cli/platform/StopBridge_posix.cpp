// The signal handler only writes the signal's number to a socket pair, which is
// all a handler may safely do; a QSocketNotifier reads it in the event loop.
#include "cli/platform/StopBridge.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vx5::cli::platform {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
int g_pair[2] = {-1, -1}; // [0] written by the handler, [1] read by the notifier

void onSignal(int sig)
{
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pair[0], &c, 1);
}

StopRequest requestOf(int sig)
{
    return sig == SIGTERM ? StopRequest::Terminate : sig == SIGHUP ? StopRequest::HangUp : StopRequest::Interrupt;
}

} // namespace

struct StopBridge::Impl {
    std::function<void(StopRequest)> onStop;
    std::unique_ptr<QSocketNotifier> notifier;
    std::array<struct sigaction, kSignals.size()> old{};
};

StopBridge::StopBridge(std::function<void(StopRequest)> onStop) : impl_(std::make_unique<Impl>())
{
    impl_->onStop = std::move(onStop);
    // Close-on-exec: a unit started by the fleet must not inherit the pair.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pair) != 0)
        return; // the signals keep their default effect
    impl_->notifier = std::make_unique<QSocketNotifier>(g_pair[1], QSocketNotifier::Read);
    Impl* impl = impl_.get();
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, impl->notifier.get(), [impl] {
        char c = 0;
        if (::read(g_pair[1], &c, 1) == 1)
            impl->onStop(requestOf(static_cast<unsigned char>(c)));
    });
    for (size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &sa, &impl_->old[i]);
    }
}

StopBridge::~StopBridge()
{
    if (!impl_->notifier)
        return;
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &impl_->old[i], nullptr);
    impl_->notifier.reset();
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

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
