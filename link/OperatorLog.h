// The operator's log and status line, as every layer of the engine reports to
// them. The smallest of the operator's roles: the link reports a lost
// connection here, the commands their results, the Telnet session its dialogue.
#pragma once

#include <QString>

namespace vx5 {

class OperatorLog {
public:
    virtual ~OperatorLog() = default;

    // AddLog's rule: empties the log first when it already holds 1000 lines.
    virtual void AddLog(const QString& text) = 0;
    // Raw access for the Telnet session, which keeps its own 250-line rule on the same log.
    virtual int LogLineCount() const = 0;
    virtual void ClearLog() = 0;
    virtual void AppendLogLine(const QString& text) = 0;
    virtual void SetStatusText(const QString& text) = 0;
};

} // namespace vx5
