// Where the command line's text goes, all of it: stdout and stderr (through the
// platform's terminal), the lines for people with their progress line, and the
// log file of --log.
#pragma once

#include <QFile>
#include <QString>

#include "cli/platform/Terminal.h"

class QIODevice;

namespace vx5::cli {

// "[12:34:56.789]", local time.
QString TimeStamp();

// stdout or stderr, or a device a test reads back (never live).
class Stream {
public:
    explicit Stream(platform::StdStream which) : which_(which), live_(platform::IsLiveTerminal(which)) {}
    explicit Stream(QIODevice* device) : device_(device) {}

    void Write(const QString& text);
    // A terminal that takes a redrawn display; else only plain lines go out.
    bool Live() const { return live_; }
    void Size(int& columns, int& rows) const { platform::TerminalSize(which_, columns, rows); }

private:
    platform::StdStream which_ = platform::StdStream::Out;
    QIODevice* device_ = nullptr;
    bool live_ = false;
};

// The lines of a run for people, and one progress line under them: redrawn in
// place with CR when live, otherwise one more plain line each time.
class Console {
public:
    explicit Console(Stream* stream) : stream_(stream) {} // nullptr: silent

    bool Silent() const { return stream_ == nullptr; }
    bool Live() const { return stream_ && stream_->Live(); }
    void Line(const QString& text);
    void Progress(const QString& text);
    void EndProgress(); // takes the progress line away

private:
    void clearProgress();

    Stream* stream_;
    QString progress_; // what the terminal's last line shows, empty when nothing
};

class LogFile {
public:
    // Empty when the file was opened (truncated), else why not.
    QString Open(const QString& path);
    // One time-stamped line, flushed at once so that a killed run keeps its record.
    void Line(const QString& text);

private:
    QFile file_;
};

} // namespace vx5::cli
