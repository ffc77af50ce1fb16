#!/usr/bin/env bash
# Retakes docs/batch-running.png, docs/batch-done.png and docs/history.png: the
# batch window updating four simulated units with serial timing (one with an
# erase error), then the history view, in a state folder of its own.
# Usage: make_batch_screenshots.sh [build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target vx5sim vx5update-cli vx5_batch_screenshot >/dev/null
state=$(mktemp -d)
pids=()
units=()
for i in 0 1 2 3; do
  data=$((19100 + i * 2)); telnet=$((data + 1))
  extra=""; [ $i = 2 ] && extra="--erase-error"
  "$build"/sim/vx5sim --address 127.0.0.1 --data-port $data --telnet-port $telnet --serial-timing $extra >/dev/null 2>&1 &
  pids+=($!)
  units+=("127.0.0.1:$data:$telnet")
done
sleep 1
rc=0
XDG_STATE_HOME=$state QT_QPA_PLATFORM=offscreen timeout 300 "$build"/app/vx5_batch_screenshot "$build"/cli/vx5update-cli \
  "$root"/docs/batch-running.png "$root"/docs/batch-done.png "$root"/docs/history.png "${units[@]}" || rc=$?
kill "${pids[@]}" 2>/dev/null || true
rm -rf "$state"
exit $rc
