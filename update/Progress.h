// What an update did and how far it has come, as data: the failure stage, the
// phase and the pages. Front ends show these; none of them parses log text.
#pragma once

#include <QString>

namespace vx5 {

// The step that failed. The numbers are the ones the window's log and the
// command line's JSON have always used; they never change.
enum class FailStage { SpeedChange = 0, IdCheck = 1, Erase = 2, Write = 3, Verify = 4, ModelCheck = 5 };

// The phases of a run, in the order they come.
enum class Phase {
    Search,             // the start-up's search for the R/W
    ProgramMode,        // the model check and the program-mode command
    BootSpeed,          // sync and the boot loader's speed
    IdCheck,
    Erase,
    Write,
    Verify,
    Restart,            // the restart command into the new firmware
    SearchAfterRestart, // finding the new firmware again
};

struct Progress {
    Phase phase = Phase::Search;
    int pagesDone = 0;  // of the write; 0 before it
    int pagesTotal = 0; // the pages a whole write programs
    // Set from the program-mode command on (at once in rewrite mode): a run cut
    // short now leaves the R/W waiting in its boot loader.
    bool inBootLoader = false;
};

// One observer per engine; every call comes on the GUI thread, and none may pump events.
class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    virtual void OnProgress(const Progress& progress) = 0;
};

// Stable English names for logs, JSON and the command line: "speed change",
// "ID check", "erase", "write", "verify", "model check".
QString StageName(FailStage stage);
// Stable keys for machine-readable progress: "search", "program-mode",
// "boot-speed", "id-check", "erase", "write", "verify", "restart", "search-after-restart".
QString PhaseKey(Phase phase);

} // namespace vx5
