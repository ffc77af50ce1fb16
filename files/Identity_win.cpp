// File identity on Windows: the volume's serial number and the file index, which
// hard links share.
#include "files/Identity.h"

#include "files/Platform.h"

#include <QDir>

#include <windows.h>

namespace vx5::files {

FileId IdOf(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Backup semantics: folders open too. No access asked: the identity needs none.
    const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info {};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    const DWORD type = ::GetFileType(h);
    ::CloseHandle(h);
    FileId id;
    if (ok) {
        id.device = info.dwVolumeSerialNumber;
        id.inode = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.valid = true;
    } else if (type == FILE_TYPE_CHAR) {
        // NUL and CON have no file index; as sinks they never clash anyway.
        id.valid = true;
        id.characterDevice = true;
    }
    return id;
}

namespace platform {

QString FoldPlace(const QString& place)
{
    // Windows file names are the same file in any case.
    return place.toCaseFolded();
}

} // namespace platform

} // namespace vx5::files
