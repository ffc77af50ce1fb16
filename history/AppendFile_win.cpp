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
} // namespace

bool AppendLine(const QString& path, const QByteArray& line, QString* why)
{
    const QString native = QDir::toNativeSeparators(path);
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
    // the file as one piece, as O_APPEND does; FILE_READ_DATA for the last byte.
    HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), FILE_APPEND_DATA | FILE_READ_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(why);

    QByteArray out;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        const quint64 lastByte = quint64(size.QuadPart - 1);
        at.Offset = DWORD(lastByte & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(lastByte >> 32);
        char last = '\n';
        DWORD got = 0;
        if (ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n')
            out.append('\n');
    }
    out.append(line);

    DWORD written = 0;
    const BOOL ok = WriteFile(file, out.constData(), DWORD(out.size()), &written, nullptr);
    if (!ok) {
        const bool result = fail(why);
        CloseHandle(file);
        return result;
    }
    CloseHandle(file);
    if (written != DWORD(out.size())) {
        if (why)
            *why = QStringLiteral("short write");
        return false;
    }
    return true;
}

} // namespace vx5
