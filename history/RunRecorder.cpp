/*
 * Carries one run from its start to its record: the constructor fixes the start time, program,
 * command and gateway and opens the run log, Line writes through to it, and the first call of
 * Finish or Discard ends the run. After that, both do nothing, and Finish returns false.
 */
#include "history/RunRecorder.h"

#include <QFile>

#include "history/Logging.h"

namespace vx5 {

RunRecorder::RunRecorder(History history, QString program, QString command, QString gateway)
    : history_(std::move(history))
{
    elapsed_.start();
    base_.time = QDateTime::currentDateTimeUtc();
    base_.program = std::move(program);
    base_.command = std::move(command);
    base_.gateway = std::move(gateway);
    const QString path = history_.NewLogPath(base_.gateway);
    QString why;
    // When the log cannot be opened, logPath_ stays empty, so the record's log is null and Discard
    // has no file to remove.
    if (log_.Open(path, &why))
        logPath_ = path;
    else
        qCWarning(lcHistory) << "run log not kept:" << why;
}

void RunRecorder::Line(const QString& text)
{
    log_.Line(text);
}

bool RunRecorder::Finish(HistoryRecord record)
{
    if (done_)
        return false;
    done_ = true;
    log_.Close();
    // The caller's values for these fields are overwritten; a front end fills in only the outcome.
    record.time = base_.time;
    record.program = base_.program;
    record.command = base_.command;
    record.gateway = base_.gateway;
    record.seconds = double(elapsed_.elapsed()) / 1000.0;
    record.logFile = logPath_;
    return history_.Append(record);
}

void RunRecorder::Discard()
{
    if (done_)
        return;
    done_ = true;
    log_.Close();
    if (!logPath_.isEmpty())
        QFile::remove(logPath_);
}

} // namespace vx5
