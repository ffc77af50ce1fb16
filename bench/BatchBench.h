// vx5bench --batch: the batch window against the command line's fleet, each side
// over N fresh serial-timed simulators, in turns: wall time, the window's event
// loop while it runs, and the peak memory of the process that holds the window.
#pragma once

#include <QString>

#include "bench/BenchSupport.h"

class QTextStream;

namespace vx5bench {

struct BatchOptions {
    QString cliPath;  // vx5update-cli: the units of both sides, and the fleet of the command-line side
    int units = 16;
    int turns = 3;    // each turn runs both sides, their order alternating from turn to turn
    QString markdown; // file whose batchbench section is replaced
};

// Prints the runs as they end, then a markdown table with the goals. Non-zero
// when a run did not end with every unit OK or a file could not be written.
int BatchBench(const Options& opt, const BatchOptions& batch, QTextStream& out);

} // namespace vx5bench
