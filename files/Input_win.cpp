// Inputs on Windows: files only (a named pipe is no file name an operator gives
// here), so a read never waits on a writer; still bounded by count, not by size.
#include "files/Input.h"

#include <QFile>
#include <QFileInfo>

namespace vx5::files {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

} // namespace

LimitedRead ReadLimited(const QString& path, qint64 limit, Source source, const std::function<bool()>& keepWaiting)
{
    Q_UNUSED(keepWaiting)
    LimitedRead r;
    const QFileInfo info(path);
    if (info.isDir() || (source == Source::RegularOnly && info.exists() && !info.isFile())) {
        r.error = NotRegularFile(path);
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = file.errorString();
        return r;
    }
    const qint64 most = limit + 1;
    while (r.data.size() < most) {
        const QByteArray chunk = file.read(qMin(kChunkBytes, most - r.data.size()));
        if (chunk.isEmpty())
            break;
        r.data += chunk;
    }
    if (file.error() != QFileDevice::NoError)
        r.error = file.errorString();
    r.tooLarge = r.data.size() > limit;
    return r;
}

QString NotRegularFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("No such file or directory");
    if (info.isDir())
        return QStringLiteral("it is a folder");
    return info.isFile() ? QString() : QStringLiteral("it is not a regular file");
}

QString NotPlainFileAt(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymbolicLink() || info.isJunction())
        return QStringLiteral("it is a symbolic link");
    if (!info.exists())
        return QString();
    return NotRegularFile(path);
}

} // namespace vx5::files
