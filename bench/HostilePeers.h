// vx5bench --hostile: the real window against peers that misbehave on the
// gateway's data port and Telnet port, one case at a time.
#pragma once

#include <QByteArray>

#include "bench/BenchSupport.h"

class QTextStream;

namespace vx5bench {

// Runs every case and prints a markdown table, one row per case. Non-zero when a
// case hung (the window did not come back within the bound) or the reference
// run did not end OK.
int HostilePeers(const Options& opt, const QByteArray& image, QTextStream& out);

} // namespace vx5bench
