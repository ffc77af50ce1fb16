// The command line's standard streams, the part that differs per platform: is
// the stream a terminal that takes a live display's control sequences, how big
// is it, and writing UTF-8 text to it. One implementation per platform, chosen by CMake.
#pragma once

#include <QByteArray>

namespace vx5::cli::platform {

enum class StdStream { Out, Err };

// A terminal that takes the control sequences of a redrawn display: a terminal,
// and TERM neither unset nor "dumb". Everything else gets plain lines.
bool IsLiveTerminal(StdStream stream);

// The terminal's columns and rows; 80 x 24 when it does not say.
void TerminalSize(StdStream stream, int& columns, int& rows);

// All of utf8, at once and unbuffered, so that a killed run keeps what it wrote.
void WriteUtf8(StdStream stream, const QByteArray& utf8);

// A reader of the output that goes away must not end an update half-way (on POSIX
// the write would raise SIGPIPE; on Windows it only fails).
void KeepRunningWithoutReader();

} // namespace vx5::cli::platform
