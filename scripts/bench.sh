#!/usr/bin/env bash
# Builds (Release, build-bench) and runs the benchmark, rewriting the figures in
# docs/performance.md and docs/write-progress.png; arguments go to vx5bench.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-bench
scripts/install-deps.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target vx5bench vx5sim
mkdir -p docs
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false' \
  "$BUILD/bench/vx5bench" --markdown docs/performance.md --plot docs/write-progress.png "$@"
