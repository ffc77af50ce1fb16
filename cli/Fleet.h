// `vx5update-cli fleet`: many gateways at once through the fleet library, shown
// to people (live on a terminal, plain lines otherwise) or as JSON lines.
// RunFleet (Commands.h) is the entry; RunFleetIn lets tests put a fake unit and
// their own streams in its place.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace vx5::fleet {
class FleetRunner;
}

namespace vx5::cli {

class Stream;

// What RunFleet takes from its surroundings.
struct FleetEnvironment {
    QString program;           // the unit's program (vx5update-cli itself)
    QStringList programArgs;   // before the subcommand
    Stream* out = nullptr;     // stdout
    Stream* err = nullptr;     // stderr
    bool handleStops = false;  // Ctrl+C, SIGTERM and SIGHUP go to the runner
    int unitTimeoutMs = -1;    // < 0: the default
    int killGraceMs = -1;      // < 0: the default
    std::function<void(fleet::FleetRunner&)> started; // called once the runner has begun
};

int RunFleetIn(const QStringList& args, const FleetEnvironment& env);

} // namespace vx5::cli
