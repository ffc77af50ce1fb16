// File identity on POSIX systems: st_dev and st_ino.
#include "files/Identity.h"

#include "files/Platform.h"
#include "files/Posix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

QString PlaceOf(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // A dangling link is written at its end: that end is the place.
    QFileInfo at(path);
    for (int hop = 0; hop < posix::kMaxLinkHops && at.isSymLink(); ++hop)
        at.setFile(at.symLinkTarget());
    const QString folder = at.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(at.absoluteFilePath()) : folder + QLatin1Char('/') + at.fileName();
}

} // namespace platform

} // namespace vx5::files
