/*
 * Carries SIGINT and SIGTERM from a signal handler into Qt's event loop through one socket pair
 * shared by the whole process. The handler writes the signal number as one byte to one end. A
 * QSocketNotifier on the other end reads that byte in the loop and calls the stored callback.
 * Later instances reuse a pair that already exists.
 */
#include "cli/StopSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vx5::cli {

namespace {

int signalPair[2] = {-1, -1};

void onSignalRaw(int sig)
{
    // Only async-signal-safe work here.
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(signalPair[0], &c, 1);
}

void setHandler(int sig, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // With SA_RESTART, a system call cut short by the signal is restarted rather than failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
}

} // namespace

StopSignal::StopSignal(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal))
{
    if (signalPair[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPair) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(signalPair[1], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char c = 0;
        if (::read(signalPair[1], &c, 1) == 1 && onSignal_)
            onSignal_(static_cast<unsigned char>(c));
    });
    setHandler(SIGINT, onSignalRaw);
    setHandler(SIGTERM, onSignalRaw);
}

StopSignal::~StopSignal()
{
    if (!notifier_)
        return;
    setHandler(SIGINT, SIG_DFL);
    setHandler(SIGTERM, SIG_DFL);
}

const char* StopSignal::Name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

} // namespace vx5::cli
