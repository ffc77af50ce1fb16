// What a hostile operator or another user of the machine puts where the program
// writes or reads (POSIX only): device nodes made in a temporary folder (never a
// real system file), FIFOs, sockets, symlinks planted by another user, a shared
// sticky folder. Making a device node or giving a file away needs root.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace vx5::test {

// The user a planted link belongs to (nobody): not the one running the tests.
constexpr uid_t kOtherUid = 65534;

// Character devices by the numbers the kernel gives them.
struct DeviceNumbers {
    unsigned major;
    unsigned minor;
};
constexpr DeviceNumbers kNullDevice{1, 3}; // takes everything
constexpr DeviceNumbers kZeroDevice{1, 5}; // endless zero bytes, size 0
constexpr DeviceNumbers kFullDevice{1, 7}; // every write fails: no space left

inline bool IsRoot()
{
    return ::geteuid() == 0;
}

inline QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// Needs root.
inline bool MakeDevice(const QString& path, DeviceNumbers n)
{
    return ::mknod(Native(path).constData(), S_IFCHR | 0666, makedev(n.major, n.minor)) == 0;
}

inline bool MakeFifo(const QString& path)
{
    return ::mkfifo(Native(path).constData(), 0600) == 0;
}

// A bound Unix socket at path; the descriptor stays open for the test's life.
inline int MakeSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = Native(path);
    if (fd < 0 || name.size() >= static_cast<int>(sizeof addr.sun_path))
        return -1;
    std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
    return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? fd : -1;
}

// A symlink at link pointing to target; owned by owner when that is not the user
// running (which needs root).
inline bool PlantLink(const QString& target, const QString& link, uid_t owner = ::geteuid())
{
    if (::symlink(Native(target).constData(), Native(link).constData()) != 0)
        return false;
    return owner == ::geteuid() || ::lchown(Native(link).constData(), owner, static_cast<gid_t>(-1)) == 0;
}

// A world-writable sticky folder, as the system's temporary folder is; owned by
// owner when that is not the user running (which needs root).
inline bool MakeSharedFolder(const QString& path, uid_t owner = ::geteuid())
{
    const QByteArray name = Native(path);
    if (::mkdir(name.constData(), 0777) != 0 || ::chmod(name.constData(), 01777) != 0)
        return false;
    return owner == ::geteuid() || ::chown(name.constData(), owner, static_cast<gid_t>(-1)) == 0;
}

inline mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(Native(path).constData(), &st) == 0 ? st.st_mode : 0;
}

} // namespace vx5::test
