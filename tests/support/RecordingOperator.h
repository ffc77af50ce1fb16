// A headless Operator that records everything the engine tells the operator.
#pragma once

#include <QStringList>
#include <functional>
#include <vector>

#include "engine/Operator.h"
#include "support/RecordingLog.h"

namespace vx5::test {

// Each call stores its latest value in a field for the tests to read back. Titles, first labels,
// progress, sounds and wait shows also keep a history. The log and status methods come from
// RecordingLog.
class RecordingOperator : public Operator, public RecordingLog {
public:
    void ShowError(const QString& text) override { errors << text; }
    void ShowInfo(const QString& text) override { infos << text; }
    void SetStepTitle(const QString& text) override { stepTitle = text; titles << text; }
    void SetAddressText(const QString& text) override { address = text; }
    void SetProgress(int percent) override
    {
        // Values out of range are clamped before they are recorded: SetProgress(150) stores 100
        // and SetProgress(-5) stores 0, in progress and in progressHistory alike.
        progress = qBound(0, percent, 100);
        progressHistory.push_back(progress);
    }
    void SetMainEnabled(bool e) override { mainEnabled = e; }
    void SetUpdateCommandEnabled(bool e) override { updateCommandEnabled = e; }
    void BringMainToFront() override {}
    void AppendCaption(const QString& suffix) override { caption += suffix; }
    void CloseMainWindow() override { mainClosed = true; }
    void ShowWait(const QString& c, const QString& line, bool onTop) override
    {
        waitVisible = true;
        waitCaption = c;
        waitLine = line;
        // waitOnTop is sticky. Once any ShowWait asks for on-top it stays true, and HideWait does
        // not clear it.
        waitOnTop = waitOnTop || onTop;
        ++waitShown;
    }
    void HideWait() override { waitVisible = false; }
    void PrepareCloseWait(const QString& c, const QString& line) override
    {
        closeWaitCaption = c;
        closeWaitLine = line;
    }
    void ResultCreate() override
    {
        // Each new result dialog starts with empty labels and is not active, so nothing left from
        // the previous dialog shows through.
        ++resultsCreated;
        resultOpen = true;
        resultLabel1.clear();
        resultLabel2.clear();
        resultActive = false;
    }
    void ResultSetLabel1(const QString& t) override { resultLabel1 = t; label1History << t; }
    void ResultSetLabel2(const QString& t) override { resultLabel2 = t; }
    void ResultSetVerdictStyle(bool ok) override { verdictOk = ok; verdictStyled = true; }
    void ResultActivate() override
    {
        resultActive = true;
        // With autoAcknowledge on, as it is by default, the dialog counts as acknowledged the
        // moment it becomes active. ResultOpenFlag then turns false without any click.
        if (autoAcknowledge)
            resultOpen = false;
    }
    bool ResultOpenFlag() const override { return resultOpen; }
    void ResultClose() override { resultOpen = false; }
    void PlaySound(Sound s) override { sounds.push_back(s); }
    bool EditConnectionSettings(tagTCPIPPara& params, int& reWriteMode) override
    {
        ++settingsShown;
        // Without an onSettings handler the settings dialog counts as cancelled: it returns false
        // and leaves params untouched, and settingsShown still counts the call.
        if (onSettings)
            return onSettings(params, reWriteMode);
        return false;
    }

    QStringList errors, infos, titles, label1History;
    QString stepTitle, address, caption, waitCaption, waitLine, closeWaitCaption, closeWaitLine;
    QString resultLabel1, resultLabel2;
    int progress = 0;
    std::vector<int> progressHistory;
    bool mainEnabled = true, updateCommandEnabled = true, mainClosed = false;
    bool waitVisible = false, waitOnTop = false;
    int waitShown = 0, resultsCreated = 0, settingsShown = 0;
    bool resultOpen = false, resultActive = false, verdictOk = false, verdictStyled = false;
    bool autoAcknowledge = true;
    std::vector<Sound> sounds;
    std::function<bool(tagTCPIPPara&, int&)> onSettings;
};

} // namespace vx5::test
