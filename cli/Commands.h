// The subcommands of vx5update-cli. Each takes the arguments after its name and
// returns the process's exit code (fleet/UnitRecord.h: ExitCode).
#pragma once

#include <QStringList>
#include <functional>

#include "fleet/UnitRecord.h"

namespace vx5::fleet {
class FleetRunner;
}

namespace vx5::cli {

class Stream;

using fleet::kExitBusy;
using fleet::kExitFailed;
using fleet::kExitNg;
using fleet::kExitNotFound;
using fleet::kExitOk;
using fleet::kExitUsage;

int RunUpdate(const QStringList& args);
int RunCheck(const QStringList& args);
int RunFleet(const QStringList& args);
int RunHistory(const QStringList& args);

// What RunFleet takes from its surroundings, so that tests can put a fake unit
// and their own streams in their place.
struct FleetEnvironment {
    QString program;          // the unit's program (vx5update-cli itself)
    QStringList programArgs;  // before the subcommand
    Stream* out = nullptr;    // stdout
    Stream* err = nullptr;    // stderr
    bool handleStops = false; // Ctrl+C, SIGTERM and SIGHUP go to the runner
    int unitTimeoutMs = -1;   // < 0: the default
    int killGraceMs = -1;     // < 0: the default
    std::function<void(fleet::FleetRunner&)> started; // called once the runner has begun
};
int RunFleetIn(const QStringList& args, const FleetEnvironment& env);

// The whole --help text; `fleet --help`.
QString HelpText();
QString FleetHelpText();

} // namespace vx5::cli
