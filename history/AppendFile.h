// Appending one line to a file that several processes append to at once.
#pragma once

#include <QByteArray>
#include <QString>

namespace vx5 {

// Appends line (ending in '\n') to the file at path, creating it if missing, in
// one write at the file's end (O_APPEND; FILE_APPEND_DATA on Windows): lines of
// processes that append at the same moment never interleave. When the file does
// not end in a newline (a line torn by a crash or a full disk), a newline goes
// first in the same write, so that the torn piece stays a line of its own and
// the new one can still be read. False, with the reason in why, when the line
// could not be written whole.
bool AppendLine(const QString& path, const QByteArray& line, QString* why = nullptr);

} // namespace vx5
