#include "history/AppendFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx5 {

namespace {
bool fail(QString* why, int err)
{
    if (why)
        *why = QString::fromLocal8Bit(std::strerror(err));
    return false;
}
} // namespace

bool AppendLine(const QString& path, const QByteArray& line, QString* why)
{
    const QByteArray name = QFile::encodeName(path);
    // Read access too, for the last byte: O_APPEND puts every write at the end
    // whatever the offset, and pread leaves that alone.
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(why, errno);

    QByteArray out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            out.append('\n');
    }
    out.append(line);

    ssize_t written = 0;
    do
        written = ::write(fd, out.constData(), static_cast<size_t>(out.size()));
    while (written < 0 && errno == EINTR);
    const int writeErr = errno;
    ::close(fd);
    if (written < 0)
        return fail(why, writeErr);
    // A short write (a full disk) leaves a torn line; the next append and every
    // reader cope with it, and this record counts as not written.
    if (written != out.size())
        return fail(why, ENOSPC);
    return true;
}

} // namespace vx5
