// Where a run's text goes: the person's stream (time-stamped lines, one progress
// line redrawn in place on a terminal) and the log file of --log.
#pragma once

#include <QFile>
#include <QString>
#include <cstdio>

namespace vx5::cli {

// "[12:34:56.789]", local time.
QString TimeStamp();

class Console {
public:
    // stream nullptr: silent. terminal: the progress line is redrawn in place with
    // CR; otherwise every output is a plain line without control characters.
    Console(FILE* stream, bool terminal) : stream_(stream), terminal_(terminal) {}

    bool Silent() const { return stream_ == nullptr; }
    bool Terminal() const { return terminal_; }

    void Line(const QString& text);
    // Terminal: replaces the progress line. Plain: one more line.
    void Progress(const QString& text);
    // Terminal: takes the progress line away.
    void EndProgress();

private:
    void write(const QString& text);
    void clearProgress();

    FILE* stream_;
    bool terminal_;
    QString progress_; // what the terminal's last line shows, empty when nothing
};

class LogFile {
public:
    // Empty when the file was opened (truncated), else why not.
    QString Open(const QString& path);
    bool IsOpen() const { return file_.isOpen(); }
    // One time-stamped line, flushed at once so that a killed run keeps its record.
    void Line(const QString& text);

private:
    QFile file_;
};

} // namespace vx5::cli
