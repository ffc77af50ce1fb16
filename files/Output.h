// Writing the files an operator names (reports, logs) and the tool's state files
// without replacing what must stay: a device or a FIFO takes the bytes as a
// stream, a symlink planted in a shared sticky folder by another user is refused
// as the kernel would refuse to follow it, and any other file is written whole
// beside its place and renamed over it. No open here waits for another process.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

class QFile;

namespace vx5::files {

// Makes data the whole content of path. A regular file, or a new one, is written
// beside its final place and renamed over it, so a reader never sees half of it;
// a symlink is followed by this rule and its target replaced that way. A character
// or block device, FIFO or socket gets the bytes as a stream and is never replaced.
// False with why set (the reason only, e.g. "no process reads the FIFO") when the
// content did not all arrive; then an existing regular file is left as it was.
bool SaveWhole(const QString& path, const QByteArray& data, QString* why);

// Opens path to be written as things happen (a log): a regular file is created or
// emptied in place, through the same symlink rule; a special file is a stream.
// The file is unbuffered, so a failed write is seen by the write that failed.
// extra adds open flags such as QIODevice::Text. nullptr with why set when refused.
std::unique_ptr<QFile> OpenStream(const QString& path, QIODevice::OpenMode extra, QString* why);

} // namespace vx5::files
