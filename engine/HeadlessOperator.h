// An operator without a window: every line the engine logs goes to LogLine,
// the boxes too; the window's displays do nothing, there is no result dialog to
// acknowledge, and the connection settings are the ones the caller gave.
#pragma once

#include "engine/Operator.h"

namespace vx5 {

class HeadlessOperator : public Operator {
public:
    // One line of the operator's log, as the window would show it.
    virtual void LogLine(const QString& text) = 0;

    // The log keeps the window's counting rules (the 1000-line rule of AddLog,
    // the Telnet session's own), so the lines come out in the same order.
    void AddLog(const QString& text) override
    {
        if (lines_ >= 1000)
            lines_ = 0;
        ++lines_;
        LogLine(text);
    }
    int LogLineCount() const override { return lines_; }
    void ClearLog() override { lines_ = 0; }
    void AppendLogLine(const QString& text) override
    {
        ++lines_;
        LogLine(text);
    }
    void SetStatusText(const QString&) override {}

    void ShowError(const QString& text) override { LogLine(text); }
    void ShowInfo(const QString& text) override { LogLine(text); }
    void PrepareCloseWait(const QString&, const QString&) override {}
    void ShowWait(const QString&, const QString&, bool) override {}
    void HideWait() override {}
    void SetMainEnabled(bool) override {}
    void SetStepTitle(const QString&) override {}
    void SetAddressText(const QString&) override {}
    void SetProgress(int) override {}
    void SetUpdateCommandEnabled(bool) override {}
    void ResultCreate() override {}
    void ResultSetLabel1(const QString&) override {}
    void ResultSetLabel2(const QString&) override {}
    void ResultSetVerdictStyle(bool) override {}
    void ResultActivate() override {}
    bool ResultOpenFlag() const override { return false; }
    void ResultClose() override {}
    void PlaySound(Sound) override {}
    void BringMainToFront() override {}
    void AppendCaption(const QString&) override {}
    void CloseMainWindow() override {}
    bool EditConnectionSettings(tagTCPIPPara&, int&) override { return true; }

private:
    int lines_ = 0;
};

} // namespace vx5
