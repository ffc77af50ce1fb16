#!/usr/bin/env bash
# Runs the benchmark from a fresh clone: installs what the build needs, builds a
# Release tree in build-bench, runs vx5bench against vx5sim and rewrites the
# generated figures in docs/performance.md and the plot docs/write-progress.png.
# Extra arguments go to vx5bench (e.g. --runs 5 --instant-runs 5).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-bench
scripts/install-deps.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target vx5bench vx5sim
mkdir -p docs
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false' \
  "$BUILD/bench/vx5bench" --markdown docs/performance.md --plot docs/write-progress.png "$@"
