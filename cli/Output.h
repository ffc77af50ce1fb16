// Where the command line's text goes, all of it: stdout and stderr (through the
// platform's terminal), the lines for people with their progress line, and the
// log file of --log.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include "cli/platform/Terminal.h"
#include "files/LogWriter.h"

class QIODevice;

namespace vx5::cli {

// "[12:34:56.789]", local time.
QString TimeStamp();

// text for a terminal, plain output or a log: a peer's or an argument's control
// characters escaped ("\x1b"), each line on its own.
QString ShownSafely(const QString& text);

// One warning for each value of the settings file that a ';' cut short, naming
// its key and never its value (it may be a secret); none when nothing was cut.
QStringList SettingsWarnings();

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

// --log: opened so that no FIFO or device blocks the run, each line handed to the
// system at once; a failed write is told once (onFirstError) and the run goes on.
class LogFile {
public:
    explicit LogFile(files::LogWriter::ErrorHandler onFirstError = {}) : writer_(std::move(onFirstError)) {}
    // Empty when the file was opened (emptied), else why not.
    QString Open(const QString& path) { return writer_.Open(path); }
    // One time-stamped line, control characters escaped.
    void Line(const QString& text);
    bool Incomplete() const { return writer_.Incomplete(); }

private:
    files::LogWriter writer_;
};

} // namespace vx5::cli
