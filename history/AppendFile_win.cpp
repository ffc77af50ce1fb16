#include "history/AppendFile.h"

#include <QDir>

#include <windows.h>

namespace vx5 {

namespace {
bool fail(QString* why)
{
    if (why)
        *why = QStringLiteral("Windows error %1").arg(GetLastError());
    return false;
}

// Appenders take turns through an exclusive lock on one byte far beyond any
// data: Windows' locks are mandatory, and a lock inside the data would stop
// the readers of the history. FILE_APPEND_DATA alone makes a write land at the
// end in one piece on Windows, but Wine emulates it by a seek and a write, so
// lines of processes appending at the same moment overwrote each other there;
// the lock makes both the same, and the look at the last byte exact.
OVERLAPPED turnRegion()
{
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000u;
    return at;
}

// The file's last byte, or '\n' for an empty or unreadable file. Through a
// handle of its own: the appending handle keeps append access alone, which is
// what makes Windows put every write at the end.
char lastByte(const wchar_t* name)
{
    char last = '\n';
    HANDLE reader = CreateFileW(name, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader == INVALID_HANDLE_VALUE)
        return last;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(reader, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        const quint64 offset = quint64(size.QuadPart - 1);
        at.Offset = DWORD(offset & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(reader, &last, 1, &got, &at) || got != 1)
            last = '\n';
    }
    CloseHandle(reader);
    return last;
}
} // namespace

bool AppendLine(const QString& path, const QByteArray& line, QString* why)
{
    const QString native = QDir::toNativeSeparators(path);
    const auto* name = reinterpret_cast<const wchar_t*>(native.utf16());
    HANDLE file = CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(why);

    OVERLAPPED turn = turnRegion();
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn)) {
        const bool result = fail(why);
        CloseHandle(file);
        return result;
    }
    QByteArray out;
    if (lastByte(name) != '\n')
        out.append('\n');
    out.append(line);

    DWORD written = 0;
    const BOOL ok = WriteFile(file, out.constData(), DWORD(out.size()), &written, nullptr);
    const bool result = ok ? true : fail(why);
    UnlockFileEx(file, 0, 1, 0, &turn);
    CloseHandle(file);
    if (ok && written != DWORD(out.size())) {
        if (why)
            *why = QStringLiteral("short write");
        return false;
    }
    return result;
}

} // namespace vx5
