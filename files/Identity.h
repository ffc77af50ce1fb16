// Whether two names are one file, by the file's identity (device and inode; on
// Windows volume and file index), so that a hard link or a symlink of an input
// is caught before an output replaces it.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace vx5::files {

struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool valid = false;            // something exists at the path
    bool characterDevice = false;  // a sink or terminal (/dev/null, /dev/tty)

    friend bool operator==(const FileId& a, const FileId& b)
    {
        return a.valid && b.valid && a.device == b.device && a.inode == b.inode;
    }
    friend bool operator!=(const FileId& a, const FileId& b) { return !(a == b); }
};

// The identity of what path names, through symlinks; invalid when nothing is there.
FileId IdOf(const QString& path);

// True when both paths name one existing file.
bool SameFile(const QString& a, const QString& b);

// A file named by an option: what is the option or role as the operator knows it
// ("--report", "the report's CSV"), path the name given.
struct NamedFile {
    QString what;
    QString path;
};

struct Clash {
    QString output; // what of the output that must not be written
    QString other;  // what of the input or earlier output it is the same file as
    // "--log and --image name the same file"
    QString Message() const;
};

// The first output that is the same file as an input or as an earlier output.
// An output not there yet can only clash with another output at the same place
// (the same folder, by identity, and the same name). A character device (a sink
// such as /dev/null, a terminal) is replaced by nothing, so it never clashes.
std::optional<Clash> FindClash(const QList<NamedFile>& inputs, const QList<NamedFile>& outputs);

} // namespace vx5::files
