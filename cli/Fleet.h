// `vx5update-cli fleet`: many gateways at once, each unit in its own child
// process, with a record of every unit. RunFleet (Commands.h) is the entry; the
// pieces below let tests put a fake unit and their own streams in its place.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QIODevice;

namespace vx5::cli {

class FleetRunner;

// `fleet --help`; and the fleet's section of the program's --help.
QString FleetHelpText();
QString FleetHelpSection();

// What RunFleet takes from its surroundings.
struct FleetEnvironment {
    QString program;         // the unit's program (vx5update-cli itself)
    QStringList programArgs; // before the subcommand
    QIODevice* out = nullptr; // stdout
    QIODevice* err = nullptr; // stderr
    bool outIsTerminal = false; // a terminal gets the live display, redrawn in place
    bool errIsTerminal = false;
    bool handleSignals = false; // Ctrl+C, SIGTERM and SIGHUP go to the runner
    int unitTimeoutMs = -1;     // < 0: the default
    int killGraceMs = -1;       // < 0: the default
    std::function<void(FleetRunner&)> started; // called once the runner has begun
};

int RunFleetIn(const QStringList& args, const FleetEnvironment& env);

} // namespace vx5::cli
