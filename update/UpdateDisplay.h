// What the update shows the operator: the main window's step, address and
// gauge, the result dialog with its verdict, the boxes and the sounds.
#pragma once

#include <QString>

#include "gateway/GatewayControl.h"

namespace vx5 {

enum class Sound { Ring, Alarm };

class UpdateDisplay : public virtual GatewayDisplay {
public:
    // --- Boxes (modal; return when the operator has answered) ---------------
    virtual void ShowError(const QString& text) = 0; // error icon, one Yes button
    virtual void ShowInfo(const QString& text) = 0;  // information box, OK button

    // --- Main window ---------------------------------------------------------
    virtual void SetStepTitle(const QString& text) = 0;   // STTitle
    virtual void SetAddressText(const QString& text) = 0; // STAddr (never visible)
    virtual void SetProgress(int percent) = 0;            // CGauge1, clamped to 0..100
    virtual void SetMainEnabled(bool enabled) = 0;
    virtual void SetUpdateCommandEnabled(bool enabled) = 0; // MnUpdate1 and menu Edit1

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
};

} // namespace vx5
