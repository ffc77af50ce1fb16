// File identity on POSIX systems: st_dev and st_ino.
#include "files/Identity.h"

#include "files/Platform.h"

#include <QFile>

#include <sys/stat.h>

namespace vx5::files {

FileId IdOf(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    FileId id;
    id.device = static_cast<quint64>(st.st_dev);
    id.inode = static_cast<quint64>(st.st_ino);
    id.valid = true;
    id.characterDevice = S_ISCHR(st.st_mode);
    return id;
}

namespace platform {

QString FoldPlace(const QString& place)
{
    return place;
}

} // namespace platform

} // namespace vx5::files
