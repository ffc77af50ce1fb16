#!/usr/bin/env bash
# Builds (Release, build-bench) and runs the benchmark, rewriting the figures in
# docs/performance.md and docs/write-progress.png; arguments go to vx5bench.
# With --fleet first: the fleet at scale instead (bench/fleetbench.py, one vx5sim
# per unit), rewriting its section of docs/performance.md and docs/fleet-scale.png;
# the other arguments go to fleetbench.py.
# With --soak N it runs N updates in a row in one window instead and prints the
# verdict, wall time, VmRSS and open descriptors of each, then their growth; with
# --fault-matrix it runs every vx5sim fault and the advised recovery (a markdown table);
# with --hostile, hostile peers on the data and Telnet ports against the window (a markdown table);
# with --rewrite-matrix, the faults in rewrite mode through vx5update-cli and the
# advised recovery (bench/rewrite_matrix.sh).
# With --batch [--units N] [--runs R]: the batch window (offscreen, in vx5bench)
# against `vx5update-cli fleet` over N serial-timed simulators each (default 16),
# R turns (default 3), rewriting its section of docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-bench
scripts/install-deps.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
mkdir -p docs
if [ "${1:-}" = "--fleet" ]; then
  shift
  # The plot needs Debian's matplotlib, hence Debian's python3 too.
  scripts/install-deps.sh --only python3 python3-matplotlib
  cmake --build "$BUILD" -j"$(nproc)" --target vx5update-cli vx5sim
  /usr/bin/python3 bench/fleetbench.py --cli "$BUILD/cli/vx5update-cli" --sim "$BUILD/sim/vx5sim" \
    --markdown docs/performance.md --plot docs/fleet-scale.png "$@"
  exit 0
fi
if [ "${1:-}" = "--rewrite-matrix" ]; then
  cmake --build "$BUILD" -j"$(nproc)" --target vx5update-cli vx5sim
  exec bench/rewrite_matrix.sh "$BUILD"
fi
cmake --build "$BUILD" -j"$(nproc)" --target vx5bench vx5sim
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false'
if [ "${1:-}" = "--batch" ]; then
  exec "$BUILD/bench/vx5bench" --cli "$BUILD/cli/vx5update-cli" --markdown docs/performance.md "$@"
fi
if [ "${1:-}" = "--soak" ] || [ "${1:-}" = "--fault-matrix" ] || [ "${1:-}" = "--hostile" ]; then
  exec "$BUILD/bench/vx5bench" "$@"
fi
"$BUILD/bench/vx5bench" --markdown docs/performance.md --plot docs/write-progress.png "$@"
