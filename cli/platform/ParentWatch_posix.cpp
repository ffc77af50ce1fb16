// POSIX: the fleet starts each unit with a pipe as its standard input and holds
// the pipe's other end without ever writing to it. When the fleet process ends,
// however it ends, the kernel closes that end, and this side reads the end of its
// input. Nothing else holds it: the fleet's descriptors are close-on-exec, so no
// other unit inherits them.
#include "cli/platform/ParentWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vx5::cli::platform {

ParentWatch::ParentWatch(std::function<void()> onGone) : onGone_(std::move(onGone))
{
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
        return; // no standard input to watch
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read);
    watch_.reset(notifier);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, notifier] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN)))
            return; // whatever comes is no end; the fleet writes nothing
        notifier->setEnabled(false);
        onGone_();
    });
}

ParentWatch::~ParentWatch() = default;

} // namespace vx5::cli::platform
