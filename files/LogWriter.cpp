#include "files/LogWriter.h"

#include "files/Escape.h"
#include "files/Output.h"

#include <QFile>

namespace vx5::files {

LogWriter::LogWriter(ErrorHandler onFirstError) : onFirstError_(std::move(onFirstError)) {}

LogWriter::~LogWriter() = default;

QString LogWriter::Open(const QString& path)
{
    QString why;
    // Lines end in LF on every system, so a run's log is the same file everywhere.
    file_ = OpenStream(path, QIODevice::NotOpen, &why);
    return file_ ? QString() : why;
}

void LogWriter::Line(const QString& text)
{
    if (!file_)
        return;
    const QByteArray bytes = (EscapeControls(text) + QLatin1Char('\n')).toUtf8();
    // Unbuffered: the write reaches the system here, and so does its error.
    if (file_->write(bytes) == bytes.size())
        return;
    if (!firstError_.isEmpty())
        return;
    firstError_ = file_->errorString();
    if (firstError_.isEmpty())
        firstError_ = QStringLiteral("the line was not written whole");
    if (onFirstError_)
        onFirstError_(firstError_);
}

} // namespace vx5::files
