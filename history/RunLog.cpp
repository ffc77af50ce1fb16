#include "history/RunLog.h"

#include <QTime>

namespace vx5 {

bool RunLog::Open(const QString& path, QString* why)
{
    file_.close();
    file_.setFileName(path);
    // Lines end in '\n' on every system, so that a run's log reads the same
    // wherever it was written (and Notepad shows it as well).
    if (file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    if (why)
        *why = file_.errorString();
    return false;
}

void RunLog::Line(const QString& text)
{
    if (!file_.isOpen())
        return;
    const QString stamp =
        QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(']');
    file_.write((text.isEmpty() ? stamp : stamp + QLatin1Char(' ') + text).toUtf8() + '\n');
    file_.flush();
}

void RunLog::Close()
{
    file_.close();
}

} // namespace vx5
