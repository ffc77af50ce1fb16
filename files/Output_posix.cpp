// Outputs on POSIX systems. Symlinks of the final name are followed here, by the
// program, because the save renames over the link's target; the kernel's
// protected-symlink rule would not apply to that, so it is applied here, hop by hop.
#include "files/Output.h"

#include "files/Posix.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx5::files {

namespace {

// Name tries for the temporary file beside the output before giving up.
constexpr int kTempNameTries = 64;

// Opens a special file (device, FIFO) for writing as a stream. O_NONBLOCK keeps the
// open of a FIFO from waiting for a reader; it is taken off again for the writes.
int openSpecial(const QByteArray& name, QString* why)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ENXIO && ::stat(name.constData(), &st) == 0 && S_ISFIFO(st.st_mode))
            *why = QStringLiteral("no process reads the FIFO");
        else if (err == ENXIO && ::stat(name.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            *why = QStringLiteral("it is a socket");
        else
            *why = posix::Reason(err);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !posix::IsSpecial(st.st_mode)) {
        ::close(fd);
        *why = QStringLiteral("it changed while it was opened");
        return -1;
    }
    if (!posix::SetBlocking(fd, why)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A temporary file beside target, made with O_EXCL so that nothing planted there is
// opened. Its mode is the target's when it exists (as the save has always kept it),
// else that of any new file.
int openTemporary(const QByteArray& target, const struct stat* existing, QByteArray* tempName, QString* why)
{
    for (int i = 0; i < kTempNameTries; ++i) {
        *tempName = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(tempName->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              existing ? 0600 : 0666);
        if (fd >= 0) {
            if (existing && ::fchmod(fd, existing->st_mode & 0777) != 0) {
                *why = posix::Reason(errno);
                ::close(fd);
                ::unlink(tempName->constData());
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST) {
            *why = posix::Reason(errno);
            return -1;
        }
    }
    *why = QStringLiteral("no free name for a temporary file beside it");
    return -1;
}

// Writes data beside target and renames it over target. rename() replaces the
// name itself and follows nothing, so a link planted meanwhile is replaced, not
// its target.
bool replace(const QByteArray& target, const struct stat* existing, const QByteArray& data, QString* why)
{
    if (existing && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0) {
        *why = posix::Reason(errno);
        return false;
    }
    QByteArray temp;
    const int fd = openTemporary(target, existing, &temp, why);
    if (fd < 0)
        return false;
    bool ok = posix::WriteAll(fd, data, why);
    if (ok && ::fsync(fd) != 0 && errno != EINVAL) {
        *why = posix::Reason(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        *why = posix::Reason(errno);
        ok = false;
    }
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        *why = posix::Reason(errno);
        ok = false;
    }
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

} // namespace

bool SaveWhole(const QString& path, const QByteArray& data, QString* why)
{
    QString reason;
    why = why ? why : &reason;
    const QByteArray name = QFile::encodeName(path);
    const posix::Resolved end = posix::ResolveLinks(name, why);
    if (end.path.isEmpty())
        return false;
    struct stat st {};
    const bool exists = ::stat(name.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("it is a folder");
        return false;
    }
    if (exists && posix::IsSpecial(st.st_mode)) {
        // Opened by the name given: the kernel also reaches what /dev/stdout and
        // other links of /proc point to, which have no path of their own.
        const int fd = openSpecial(name, why);
        if (fd < 0)
            return false;
        const bool ok = posix::WriteAll(fd, data, why);
        ::close(fd);
        return ok;
    }
    return replace(end.path, exists ? &st : nullptr, data, why);
}

std::unique_ptr<QFile> OpenStream(const QString& path, QIODevice::OpenMode extra, QString* why)
{
    QString reason;
    why = why ? why : &reason;
    const QByteArray name = QFile::encodeName(path);
    const posix::Resolved end = posix::ResolveLinks(name, why);
    if (end.path.isEmpty())
        return nullptr;
    struct stat st {};
    const bool exists = ::stat(name.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("it is a folder");
        return nullptr;
    }
    int fd = -1;
    if (exists && posix::IsSpecial(st.st_mode)) {
        fd = openSpecial(name, why);
    } else {
        // O_NOFOLLOW: the links were followed above, by the rule; one planted since is
        // refused. O_NONBLOCK: a FIFO made there since must not hold the open.
        fd = ::open(end.path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0666);
        if (fd < 0)
            *why = errno == ENXIO ? QStringLiteral("no process reads the FIFO") : posix::Reason(errno);
        else if (!posix::SetBlocking(fd, why)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered | extra, QFileDevice::AutoCloseHandle)) {
        *why = file->errorString();
        ::close(fd);
        return nullptr;
    }
    return file;
}

} // namespace vx5::files
