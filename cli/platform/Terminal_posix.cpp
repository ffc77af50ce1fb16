/*
 * POSIX: the streams are reached through the descriptors of stdout and stderr. The live display
 * needs both TERM set to something other than "dumb" and isatty, the size comes from TIOCGWINSZ,
 * and text goes out through raw write() loops with no stdio buffer between.
 */
#include "cli/platform/Terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vx5::cli::platform {

namespace {

constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 24;

int fdOf(StdStream stream)
{
    return stream == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO;
}

} // namespace

bool IsLiveTerminal(StdStream stream)
{
    const char* term = std::getenv("TERM");
    if (term == nullptr || std::strcmp(term, "dumb") == 0)
        return false;
    return ::isatty(fdOf(stream)) == 1;
}

void TerminalSize(StdStream stream, int& columns, int& rows)
{
    winsize ws{};
    // Zero columns or rows count as unknown, so the caller gets 80 x 24.
    if (::ioctl(fdOf(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    } else {
        columns = kFallbackColumns;
        rows = kFallbackRows;
    }
}

void WriteUtf8(StdStream stream, const QByteArray& utf8)
{
    const char* data = utf8.constData();
    qsizetype left = utf8.size();
    // A partial write moves on: 100 bytes with 60 written leaves 40 for the next round.
    while (left > 0) {
        const ssize_t n = ::write(fdOf(stream), data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a reader that went away: the run goes on without it
        data += n;
        left -= n;
    }
}

void KeepRunningWithoutReader()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace vx5::cli::platform
