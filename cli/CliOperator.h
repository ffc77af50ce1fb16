// The command line's operator: every log line and box goes, time-stamped, to the
// person's stream and the log file; the update's step and gauge become one
// progress line; the verdict is kept for the report. The connection settings are
// the command line's, never a dialog's.
#pragma once

#include <QElapsedTimer>
#include <optional>

#include "cli/Console.h"
#include "engine/HeadlessOperator.h"

namespace vx5 {
class Vx5Engine;
}

namespace vx5::cli {

class CliOperator final : public HeadlessOperator {
public:
    CliOperator(Console& console, LogFile& log, tagTCPIPPara params, int reWriteMode);

    // The engine whose pages the progress line counts.
    void SetEngine(const Vx5Engine* engine) { engine_ = engine; }

    // A line of the command line's own, logged like the engine's.
    void Note(const QString& text) { LogLine(text); }

    // What the run left behind.
    bool UpdateStarted() const { return updateStarted_; }
    const std::optional<bool>& Verdict() const { return verdict_; } // OK true, NG false, none yet
    const QString& LastBox() const { return lastBox_; }             // text of the last error or information box

    // HeadlessOperator
    void LogLine(const QString& text) override;
    void ShowError(const QString& text) override;
    void ShowInfo(const QString& text) override;
    void SetStepTitle(const QString& text) override;
    void SetProgress(int percent) override;
    void ResultCreate() override;
    void ResultSetVerdictStyle(bool ok) override;
    bool EditConnectionSettings(tagTCPIPPara& params, int& reWriteMode) override;

private:
    void showProgress(bool force);

    Console& console_;
    LogFile& log_;
    tagTCPIPPara params_;
    int reWriteMode_;
    const Vx5Engine* engine_ = nullptr;

    bool updateStarted_ = false;
    std::optional<bool> verdict_;
    QString lastBox_;

    QString phase_;
    int percent_ = 0;
    int lastPlainDecile_ = -1;
    QElapsedTimer writeTimer_; // from the start of the write phase
    QElapsedTimer drawTimer_;  // since the terminal's progress line was last drawn
};

} // namespace vx5::cli
