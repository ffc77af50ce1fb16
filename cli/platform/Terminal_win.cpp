// Windows: a console takes the live display when it can be switched to virtual
// terminal sequences (Windows 10 and later); text goes to a console as UTF-16
// through WriteConsoleW, whatever its code page, so Japanese shows whole. Anything
// else (a pipe, a file) gets the UTF-8 bytes as they are, as on Linux.
#include "cli/platform/Terminal.h"

#include <QString>

#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace vx5::cli::platform {

namespace {

constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 24;

HANDLE handleOf(StdStream stream)
{
    return ::GetStdHandle(stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool isConsole(HANDLE h)
{
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

void writeAll(HANDLE h, const char* data, qsizetype size)
{
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(qMin<qsizetype>(size, 1 << 20));
        if (!::WriteFile(h, data, chunk, &written, nullptr) || written == 0)
            return; // a reader that went away: the run goes on without it
        data += written;
        size -= written;
    }
}

void writeConsole(HANDLE h, const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    const wchar_t* data = reinterpret_cast<const wchar_t*>(text.utf16());
    qsizetype left = text.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(qMin<qsizetype>(left, 8192));
        if (!::WriteConsoleW(h, data, chunk, &written, nullptr) || written == 0)
            return;
        data += written;
        left -= written;
    }
}

} // namespace

bool IsLiveTerminal(StdStream stream)
{
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0)
        return false;
    const HANDLE h = handleOf(stream);
    DWORD mode = 0;
    if (!isConsole(h) || !::GetConsoleMode(h, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    // Older consoles refuse the mode: they get plain lines.
    return ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void TerminalSize(StdStream stream, int& columns, int& rows)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(handleOf(stream), &info)) {
        columns = info.srWindow.Right - info.srWindow.Left + 1;
        rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        if (columns > 0 && rows > 0)
            return;
    }
    columns = kFallbackColumns;
    rows = kFallbackRows;
}

void WriteUtf8(StdStream stream, const QByteArray& utf8)
{
    const HANDLE h = handleOf(stream);
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return;
    if (isConsole(h))
        writeConsole(h, utf8);
    else
        writeAll(h, utf8.constData(), utf8.size());
}

void KeepRunningWithoutReader()
{
    // A write to a pipe whose reader went away fails (writeAll stops); nothing ends the process.
}

} // namespace vx5::cli::platform
