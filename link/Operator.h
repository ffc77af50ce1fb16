// What the engine tells the operator, and the few answers it needs back. The main
// window implements it with widgets; tests and benchmarks implement it headless.
// Every call happens on the GUI thread, and none of them pumps events by itself
// unless said so.
#pragma once

#include <QString>

#include "link/ConnParams.h"

namespace vx5 {

enum class Sound { Ring, Alarm };

class Operator {
public:
    virtual ~Operator() = default;

    // --- Operator log (Memo1) and status line -------------------------------
    // AddLog's rule: empties the log first when it already holds 1000 lines.
    virtual void AddLog(const QString& text) = 0;
    // Raw access for the Telnet object, which keeps its own 250-line rule on the same log.
    virtual int LogLineCount() const = 0;
    virtual void ClearLog() = 0;
    virtual void AppendLogLine(const QString& text) = 0;
    virtual void SetStatusText(const QString& text) = 0;

    // --- Boxes (modal; return when the operator has answered) ---------------
    virtual void ShowError(const QString& text) = 0; // error icon, one Yes button
    virtual void ShowInfo(const QString& text) = 0;  // information box, OK button

    // --- Main window ---------------------------------------------------------
    virtual void SetStepTitle(const QString& text) = 0;   // STTitle
    virtual void SetAddressText(const QString& text) = 0; // STAddr (never visible)
    virtual void SetProgress(int percent) = 0;            // CGauge1, clamped to 0..100
    virtual void SetMainEnabled(bool enabled) = 0;
    virtual void SetUpdateCommandEnabled(bool enabled) = 0; // MnUpdate1 and menu Edit1
    virtual void BringMainToFront() = 0;
    virtual void AppendCaption(const QString& suffix) = 0;
    virtual void CloseMainWindow() = 0; // ends the program

    // --- Wait dialog of the search (WaitDlg) ---------------------------------
    // Hides the dialog's cancel parts, sets caption and line, then shows it.
    virtual void ShowWait(const QString& caption, const QString& line, bool stayOnTop) = 0;
    virtual void HideWait() = 0;
    // The second wait dialog (Guage1Dlg): texts set, then hidden; never shown.
    virtual void PrepareCloseWait(const QString& caption, const QString& line) = 0;

    // --- Result dialog of an update (TConfirm1Dlg) ---------------------------
    // Creates a new dialog: OK button and dialog disabled, labels empty, big label
    // at 18 pt, shown modeless and in front.
    virtual void ResultCreate() = 0;
    virtual void ResultSetLabel1(const QString& text) = 0; // the big label
    virtual void ResultSetLabel2(const QString& text) = 0; // the line above it
    virtual void ResultSetVerdictStyle(bool ok) = 0;       // 72 pt; blue for OK, red for NG
    virtual void ResultActivate() = 0;                     // front, enable dialog and "確認"
    virtual bool ResultOpenFlag() const = 0;               // OpenFlag: 1 until acknowledged
    virtual void ResultClose() = 0;

    virtual void PlaySound(Sound sound) = 0; // never blocks; failures are silent

    // --- Connection settings dialog ------------------------------------------
    // Shows the settings modally with the presets of the set-up applied to params.
    // Returns true on "接続" with params and reWriteMode updated; false on cancel.
    virtual bool EditConnectionSettings(tagTCPIPPara& params, int& reWriteMode) = 0;
};

} // namespace vx5
