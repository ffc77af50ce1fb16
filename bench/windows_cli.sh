#!/usr/bin/env bash
# The Windows vx5update-cli.exe under Wine against the Linux vx5update-cli, each a
# whole serial-timed update against a fresh native vx5sim (--serial-timing), run
# after run in turns, so both meet the same machine load. Prints each run's wall
# time (the process from start to exit, Wine's start-up included) and the ratio of
# the medians. Needs scripts/windows.sh's build-win (with its wine-run) and build/.
# Usage: bench/windows_cli.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-3}
WRAPPER=$PWD/build-win/wine-run
WIN_CLI=$PWD/build-win/cli/vx5update-cli.exe
LINUX_CLI=$PWD/build/cli/vx5update-cli
SIM=$PWD/build/sim/vx5sim
for f in "$WRAPPER" "$WIN_CLI" "$LINUX_CLI" "$SIM"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "missing $f (run scripts/windows.sh first)" >&2; exit 2; }
done
WINEPREFIX=$(sed -n "s/^export WINEPREFIX='\(.*\)'$/\1/p" "$WRAPPER")
export WINEPREFIX
# One wineserver for all runs, as in the test suite: each start then costs what a
# Windows process start costs, not a server start.
wineserver -p 2>/dev/null || true  # already running: keep it
trap 'wineserver -k 2>/dev/null || true' EXIT
WORK=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home"

# one_run SIDE: prints the wall seconds of one whole update.
one_run() {
  local side=$1 dir
  dir=$(mktemp -d "$WORK/run.XXXX")
  "$SIM" --address 127.0.0.1 --data-port 0 --telnet-port 0 --serial-timing --flash "$dir/flash.bin" \
    >"$dir/summary" 2>"$dir/sim.err" &
  local sim=$! line=""
  for _ in $(seq 100); do
    line=$(grep -o 'data bridge [0-9.]*:[0-9]*, Telnet [0-9.]*:[0-9]*' "$dir/sim.err" || true)
    [ -n "$line" ] && break
    sleep 0.05
  done
  local data telnet
  data=$(echo "$line" | sed -E 's/.*bridge [0-9.]+:([0-9]+),.*/\1/')
  telnet=$(echo "$line" | sed -E 's/.*Telnet [0-9.]+:([0-9]+)/\1/')
  local args=(update --gateway "127.0.0.1:$data" --telnet-port "$telnet" --quiet)
  local start end rc=0
  start=$(date +%s.%N)
  if [ "$side" = windows ]; then
    "$WRAPPER" "$WIN_CLI" "${args[@]}" >"$dir/out" 2>&1 || rc=$?
  else
    XDG_CONFIG_HOME=$WORK/home XDG_STATE_HOME=$WORK/home/state "$LINUX_CLI" "${args[@]}" >"$dir/out" 2>&1 || rc=$?
  fi
  end=$(date +%s.%N)
  kill -TERM "$sim"; wait "$sim" || true
  [ "$rc" = 0 ] || { echo "$side run failed ($rc): $(cat "$dir/out")" >&2; exit 1; }
  awk -v a="$end" -v b="$start" 'BEGIN { print a - b }'
}

declare -a linux windows
for i in $(seq "$RUNS"); do
  linux+=("$(one_run linux)")
  windows+=("$(one_run windows)")
  printf 'run %d: Linux %.2f s, Windows under Wine %.2f s\n' "$i" "${linux[-1]}" "${windows[-1]}"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ml=$(median "${linux[@]}")
mw=$(median "${windows[@]}")
printf 'median: Linux %.2f s, Windows under Wine %.2f s, ratio %.4f (goal <= 1.03)\n' "$ml" "$mw" "$(awk -v a="$mw" -v b="$ml" 'BEGIN { print a / b }')"
