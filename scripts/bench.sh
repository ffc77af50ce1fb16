#!/usr/bin/env bash
# Builds (Release, build-bench) and runs the benchmark, rewriting the figures in
# docs/performance.md and docs/write-progress.png; arguments go to vx5bench.
# With --soak N it runs N updates in a row in one window instead and prints the
# verdict, wall time, VmRSS and open descriptors of each, then their growth; with
# --fault-matrix it runs every vx5sim fault and the advised recovery (a markdown table).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-bench
scripts/install-deps.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target vx5bench vx5sim
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false'
if [ "${1:-}" = "--soak" ] || [ "${1:-}" = "--fault-matrix" ]; then
  exec "$BUILD/bench/vx5bench" "$@"
fi
mkdir -p docs
"$BUILD/bench/vx5bench" --markdown docs/performance.md --plot docs/write-progress.png "$@"
