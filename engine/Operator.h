// Everything the engine tells the operator, and the few answers it needs back.
// The main window implements it with widgets; the command line and the tests
// implement it headless (HeadlessOperator gives them quiet defaults).
//
// Why role interfaces: each layer of the engine sees only the part of the
// operator it reports to, declared beside it, so no library below the engine
// depends on the engine:
//   OperatorLog     (link/)      the log and the status line;
//   GatewayDisplay  (gateway/)   + the close wait's texts;
//   SearchDisplay   (discovery/) + the search's wait dialog and the main window's input;
//   UpdateDisplay   (update/)    + the boxes, step, gauge, result dialog and sounds;
//   Operator        (here)       + what only the start-up needs.
// Every call happens on the GUI thread, and none of them pumps events by itself
// unless said so.
#pragma once

#include <QString>

#include "discovery/Discovery.h"
#include "link/ConnParams.h"
#include "update/UpdateDisplay.h"

namespace vx5 {

class Operator : public SearchDisplay, public UpdateDisplay {
public:
    // Both the search and the update turn the main window's input off and on.
    void SetMainEnabled(bool enabled) override = 0;

    virtual void BringMainToFront() = 0;
    virtual void AppendCaption(const QString& suffix) = 0;
    virtual void CloseMainWindow() = 0; // ends the program

    // Shows the settings modally with the presets of the set-up applied to params.
    // Returns true on "接続" with params and reWriteMode updated; false on cancel.
    virtual bool EditConnectionSettings(tagTCPIPPara& params, int& reWriteMode) = 0;
};

} // namespace vx5
