// The whole log of one run as a file: each line as the operator saw it, with
// the time it came, flushed at once so that a run cut short keeps its lines.
#pragma once

#include <QFile>
#include <QString>

namespace vx5 {

class RunLog {
public:
    // Creates the file (truncating one that exists). False, with the reason in
    // why, when it cannot; the lines then go nowhere.
    bool Open(const QString& path, QString* why = nullptr);
    bool IsOpen() const { return file_.isOpen(); }
    QString Path() const { return file_.fileName(); }
    // "[HH:mm:ss.zzz] text", as the command line's log writes its lines.
    void Line(const QString& text);
    void Close();

private:
    QFile file_;
};

} // namespace vx5
