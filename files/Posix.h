// Shared by the POSIX files of this library: following links by the kernel's rule,
// and the few descriptor chores every one of them needs.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace vx5::files::posix {

// Where a chain of symlinks ends. path is empty when the chain was refused (why set).
struct Resolved {
    QByteArray path; // the last name of the chain: no symlink, or nothing there
};

// Follows the symlinks of name's last component, one hop at a time, as the kernel
// would with fs.protected_symlinks: a link in a world-writable sticky folder is
// followed only when it belongs to the user or to the folder's owner; otherwise
// it is refused, like more than kMaxLinkHops hops.
Resolved ResolveLinks(const QByteArray& name, QString* why);
constexpr int kMaxLinkHops = 40;

// A character or block device, FIFO or socket: written in place, never replaced.
bool IsSpecial(mode_t mode);
// "it is a FIFO", "it is a device", ...; empty for a regular file.
QString KindProblem(mode_t mode);

// Takes O_NONBLOCK off again after an open that must not wait.
bool SetBlocking(int fd, QString* why);
// All of data, through short writes and signals.
bool WriteAll(int fd, const QByteArray& data, QString* why);
// The system's text for errno err.
QString Reason(int err);

} // namespace vx5::files::posix
