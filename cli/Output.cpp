/*
 * Writes all the text the command line produces. Stream sends UTF-8 either to a platform standard
 * stream or, when built on a device, to that device. Console keeps one progress line under the
 * lines for people; progress_ holds what the terminal's last line shows, so Line can blank it,
 * print above it and draw it again. LogFile puts a TimeStamp before each line it hands to its
 * writer.
 */
#include "cli/Output.h"

#include <QDir>
#include <QStringList>
#include <QTime>
#include <algorithm>

#include "engine/Secrets.h"
#include "engine/Settings.h"
#include "files/Escape.h"

namespace vx5::cli {

QString TimeStamp()
{
    return QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(']');
}

void Stream::Write(const QString& text)
{
    // A null device_ means the Stream was built from a StdStream, so the text goes to the
    // platform's writer for that stream.
    if (!device_) {
        platform::WriteUtf8(which_, text.toUtf8());
        return;
    }
    device_->write(text.toUtf8());
    // Flushing a QFile here puts each write in the file before Write returns.
    if (auto* file = qobject_cast<QFile*>(device_))
        file->flush();
}

void Console::clearProgress()
{
    if (progress_.isEmpty())
        return;
    // Spaces as long as the shown text blank it. For example, a 13-character progress line becomes
    // CR, 13 spaces, CR, which leaves the cursor at column 0 of an empty line.
    stream_->Write(QLatin1Char('\r') + QString(progress_.size(), QLatin1Char(' ')) + QLatin1Char('\r'));
    progress_.clear();
}

QString ShownSafely(const QString& text)
{
    // Each line is escaped on its own, and the '\n' between lines is put back, so line breaks stay
    // real while other control characters are escaped.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = files::EscapeControls(line);
    return lines.join(QLatin1Char('\n'));
}

QStringList SettingsWarnings()
{
    QStringList warnings;
    const QString file = Secrets::ConfigFilePath();
    // The suggested key is the part after the last '/'. For example, "update/bootSpeed" is
    // suggested as bootSpeed="...".
    for (const QString& key : Settings::KeysCutShort(file)) {
        const QString shown = files::EchoArgument(key);
        warnings << QStringLiteral("the settings file %1: the value of %2 stops at a ';' outside double quotes (the rest "
                                   "of its line is read as a comment); write the value in double quotes, %3=\"...\", "
                                   "to keep it whole")
                        .arg(QDir::toNativeSeparators(file), shown, files::EchoArgument(key.section(QLatin1Char('/'), -1)));
    }
    return warnings;
}

void Console::Line(const QString& text)
{
    if (!stream_)
        return;
    // The progress text is saved because clearProgress empties progress_. After the line and its
    // '\n', the same text is drawn again and remembered. When the stream is not live, progress_
    // stays empty, so only the line goes out.
    const QString shown = progress_;
    clearProgress();
    stream_->Write(ShownSafely(text) + QLatin1Char('\n') + shown);
    progress_ = shown;
}

void Console::Progress(const QString& text)
{
    if (!stream_)
        return;
    const QString safe = ShownSafely(text);
    if (!stream_->Live()) {
        stream_->Write(safe + QLatin1Char('\n'));
        return;
    }
    // The new text is padded over whatever of the old one it does not cover.
    const int pad = std::max(0, static_cast<int>(progress_.size() - safe.size()));
    progress_ = safe + QString(pad, QLatin1Char(' '));
    stream_->Write(QLatin1Char('\r') + progress_);
}

void Console::EndProgress()
{
    if (stream_)
        clearProgress();
}

void LogFile::Line(const QString& text)
{
    if (!writer_.IsOpen())
        return;
    writer_.Line(text.isEmpty() ? TimeStamp() : TimeStamp() + QLatin1Char(' ') + text);
}

} // namespace vx5::cli
