/*
 * Follows the symlinks of a name's last component hop by hop, refusing a link that sits in a
 * world-writable sticky folder and belongs to neither the effective user nor that folder's owner.
 * It also holds the descriptor chores the output code shares: telling special files apart, naming
 * a file's kind, taking O_NONBLOCK off, writing every byte through short writes and EINTR, and
 * turning errno into text. Each link is read with readlink, and a relative target is joined to the
 * link's own folder.
 */
#include "files/Posix.h"

#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx5::files::posix {

namespace {

// The folder part of a path: "logs/run.log" gives "logs", "run.log" gives "." and "/run.log" gives
// "/".
QByteArray folderOf(const QByteArray& name)
{
    const int slash = name.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return name.left(slash);
}

} // namespace

Resolved ResolveLinks(const QByteArray& name, QString* why)
{
    if (name.isEmpty()) {
        *why = QStringLiteral("no file name");
        return {};
    }
    QByteArray at = name;
    // Up to kMaxLinkHops links are followed and the name that ends them is returned; a further
    // link fails with ELOOP, even when its target is no link.
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat link {};
        // A failed lstat, meaning nothing is there, also ends the chain, so a file not yet made
        // resolves to its own name.
        if (::lstat(at.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            return {at}; // what is (or is not) there is for the open to judge
        const QByteArray folder = folderOf(at);
        struct stat dir {};
        // stat follows the folder itself, so the sticky and world-writable bits and the owner are
        // those of the real folder.
        if (::stat(folder.constData(), &dir) == 0 && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH)
            && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) {
            *why = QStringLiteral("it is a symbolic link of another user in the shared folder %1")
                       .arg(QString::fromLocal8Bit(folder));
            return {};
        }
        // Links of /proc report size 0; PATH_MAX covers every link.
        std::vector<char> buffer(static_cast<size_t>(qMax<qint64>(link.st_size, PATH_MAX)) + 1);
        // readlink does not end the text with a zero, so only its returned length n is used below.
        const ssize_t n = ::readlink(at.constData(), buffer.data(), buffer.size());
        if (n < 0) {
            *why = Reason(errno);
            return {};
        }
        const QByteArray to(buffer.data(), static_cast<int>(n));
        // Not cleaned up: ".." after a linked folder is for the kernel to resolve.
        at = to.startsWith('/') ? to : folderOf(at) + '/' + to;
    }
    *why = Reason(ELOOP);
    return {};
}

bool IsSpecial(mode_t mode)
{
    return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

QString KindProblem(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket");
    return QStringLiteral("it is not a regular file");
}

bool SetBlocking(int fd, QString* why)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *why = Reason(errno);
        return false;
    }
    return true;
}

bool WriteAll(int fd, const QByteArray& data, QString* why)
{
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        // A write of zero bytes is taken as a failure too, so the loop cannot spin forever on a
        // descriptor that takes nothing.
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *why = n < 0 ? Reason(errno) : QStringLiteral("nothing could be written");
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QString Reason(int err)
{
    return qt_error_string(err);
}

} // namespace vx5::files::posix
