#include "cli/Output.h"

#include <QTime>
#include <algorithm>

namespace vx5::cli {

QString TimeStamp()
{
    return QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(']');
}

void Stream::Write(const QString& text)
{
    if (!device_) {
        platform::WriteUtf8(which_, text.toUtf8());
        return;
    }
    device_->write(text.toUtf8());
    if (auto* file = qobject_cast<QFile*>(device_))
        file->flush();
}

void Console::clearProgress()
{
    if (progress_.isEmpty())
        return;
    stream_->Write(QLatin1Char('\r') + QString(progress_.size(), QLatin1Char(' ')) + QLatin1Char('\r'));
    progress_.clear();
}

void Console::Line(const QString& text)
{
    if (!stream_)
        return;
    const QString shown = progress_;
    clearProgress();
    stream_->Write(text + QLatin1Char('\n') + shown);
    progress_ = shown;
}

void Console::Progress(const QString& text)
{
    if (!stream_)
        return;
    if (!stream_->Live()) {
        stream_->Write(text + QLatin1Char('\n'));
        return;
    }
    // The new text is padded over whatever of the old one it does not cover.
    const int pad = std::max(0, static_cast<int>(progress_.size() - text.size()));
    progress_ = text + QString(pad, QLatin1Char(' '));
    stream_->Write(QLatin1Char('\r') + progress_);
}

void Console::EndProgress()
{
    if (stream_)
        clearProgress();
}

QString LogFile::Open(const QString& path)
{
    file_.setFileName(path);
    // Lines end in LF on every system, so a run's log is the same file everywhere.
    if (file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    return file_.errorString();
}

void LogFile::Line(const QString& text)
{
    if (!file_.isOpen())
        return;
    const QString line = text.isEmpty() ? TimeStamp() : TimeStamp() + QLatin1Char(' ') + text;
    file_.write((line + QLatin1Char('\n')).toUtf8());
    file_.flush();
}

} // namespace vx5::cli
