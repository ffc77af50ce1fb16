// A run's log, written line by line as the run goes. A write that fails (a full
// disk, /dev/full) is told once, at once, and marks the log incomplete; the writer
// goes on with later lines and never stops the run that writes it.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QFile;

namespace vx5::files {

class LogWriter {
public:
    using ErrorHandler = std::function<void(const QString& why)>;

    // onFirstError runs inside the Line that failed first, once per writer.
    explicit LogWriter(ErrorHandler onFirstError = {});
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Empty when opened (a regular file emptied, a device or FIFO as a stream, by
    // the rules of OpenStream), else why not.
    QString Open(const QString& path);
    bool IsOpen() const { return file_ != nullptr; }

    // text and a line end (CR LF on Windows), control characters in it escaped,
    // handed to the system at once so that a killed run keeps its record.
    void Line(const QString& text);

    // Some line did not arrive whole: the log lacks something.
    bool Incomplete() const { return !firstError_.isEmpty(); }
    // Why the first write failed; empty while none did.
    QString FirstError() const { return firstError_; }

private:
    std::unique_ptr<QFile> file_;
    ErrorHandler onFirstError_;
    QString firstError_;
};

} // namespace vx5::files
