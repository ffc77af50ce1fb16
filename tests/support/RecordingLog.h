// The operator's log and status line, recorded: what the link, the R/W's commands
// and the Telnet session report to (OperatorLog), so that their tests need nothing
// of the engine. RecordingOperator records the rest of the operator on top of it.
#pragma once

#include <QString>
#include <QStringList>

#include "link/OperatorLog.h"

namespace vx5::test {

class RecordingLog : public virtual OperatorLog {
public:
    void AddLog(const QString& text) override
    {
        if (log.size() >= 1000)
            log.clear();
        log << text;
        allLog << text;
    }
    int LogLineCount() const override { return int(log.size()); }
    void ClearLog() override { log.clear(); }
    void AppendLogLine(const QString& text) override
    {
        log << text;
        allLog << text;
    }
    void SetStatusText(const QString& text) override
    {
        status = text;
        statusHistory << text;
    }

    QStringList log, allLog, statusHistory;
    QString status;
};

} // namespace vx5::test
