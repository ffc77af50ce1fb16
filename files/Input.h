// Reading the files an operator names without trusting what they claim to be: a
// pipe, a FIFO or a device reports no size, so reads are bounded by count, and no
// open waits on a FIFO beyond what a signal (or the caller) allows.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace vx5::files {

enum class Source {
    Any,         // a regular file, pipe, FIFO or device (--targets <(grep ...))
    RegularOnly, // a regular file (or a symlink to one); anything else is refused
};

struct LimitedRead {
    QByteArray data;       // what was read: at most limit + 1 bytes
    bool tooLarge = false; // there was more than limit bytes
    QString error;         // empty when read to its end (or to limit + 1 bytes)
};

// Reads path to its end, but at most limit + 1 bytes, whatever it is. A FIFO
// without a writer yet is waited for, and so is data from a slow writer. The wait
// ends with error "interrupted" when a signal arrives, or when keepWaiting, asked
// after each signal and about every kWaitSliceMs, says false; it may pump the
// caller's events, where its own signal handling runs.
LimitedRead ReadLimited(const QString& path, qint64 limit, Source source = Source::Any,
                        const std::function<bool()>& keepWaiting = {});

// How long a wait for data blocks before keepWaiting is asked again.
constexpr int kWaitSliceMs = 200;

// Empty when path (through symlinks) is a regular file, else why it cannot be an
// input that must be a file: "it is a FIFO", "it is a device", "it is a folder",
// or the system's reason ("No such file or directory").
QString NotRegularFile(const QString& path);

// Empty when a regular file may be made or opened at path by that very name:
// nothing is there, or a regular file is (not a symlink to one); else why not:
// "it is a symbolic link", "it is a FIFO", ... For the tool's own small files,
// such as a lock, where nothing else belongs and nothing is to be followed: a
// FIFO or device there would hold or feed the open, a link would lead it away.
QString NotPlainFileAt(const QString& path);

} // namespace vx5::files
