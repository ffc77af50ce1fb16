// Inputs on POSIX systems. Every open is non-blocking, so that a FIFO without a
// writer cannot hold the program where signals are not handled; the waits for data
// are poll()s, which a signal always ends.
#include "files/Input.h"

#include "files/Posix.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx5::files {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

const QString kInterrupted = QStringLiteral("interrupted");

// Waits until fd has data or its writer went away. False when the wait was ended
// by a signal or by the caller.
bool waitReadable(int fd, const std::function<bool()>& keepWaiting)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, kWaitSliceMs);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true; // the read that follows says what is wrong
        if (n == 0 && !keepWaiting)
            continue;
        // A signal ends the wait unless the caller, having seen to it, says go on.
        if (!keepWaiting || !keepWaiting())
            return false;
    }
}

} // namespace

LimitedRead ReadLimited(const QString& path, qint64 limit, Source source, const std::function<bool()>& keepWaiting)
{
    LimitedRead r;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r.error = posix::Reason(errno);
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.error = posix::Reason(errno);
    } else if (S_ISDIR(st.st_mode) || (source == Source::RegularOnly && !S_ISREG(st.st_mode))) {
        r.error = posix::KindProblem(st.st_mode);
    } else {
        // A FIFO that no writer has opened yet reads as its end: wait before every read
        // of what may have no data yet; a regular file always has its data.
        const bool mayWait = !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
        const qint64 most = limit + 1;
        if (S_ISREG(st.st_mode))
            r.data.reserve(static_cast<qsizetype>(qBound<qint64>(0, static_cast<qint64>(st.st_size), most)));
        while (r.data.size() < most) {
            if (mayWait && !waitReadable(fd, keepWaiting)) {
                r.error = kInterrupted;
                break;
            }
            const qint64 want = qMin(kChunkBytes, most - r.data.size());
            const qsizetype had = r.data.size();
            r.data.resize(had + static_cast<qsizetype>(want));
            const ssize_t n = ::read(fd, r.data.data() + had, static_cast<size_t>(want));
            r.data.resize(had + static_cast<qsizetype>(qMax<ssize_t>(n, 0)));
            if (n == 0)
                break;
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                r.error = posix::Reason(errno);
                break;
            }
        }
        r.tooLarge = r.data.size() > limit;
    }
    ::close(fd);
    return r;
}

QString NotRegularFile(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return posix::Reason(errno);
    return posix::KindProblem(st.st_mode);
}

QString NotPlainFileAt(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? QString() : posix::Reason(errno);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    return posix::KindProblem(st.st_mode);
}

} // namespace vx5::files
