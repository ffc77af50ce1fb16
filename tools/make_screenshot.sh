#!/usr/bin/env bash
# Retakes docs/mainwindow.png: the real window and engine against vx5sim, under
# Xvfb with a window manager (for the caption), in a private network namespace
# where 192.168.0.1/24 is the only adapter, so the settings' presets apply as is.
# Needs: root (or unshare rights), xvfb, openbox; a build dir with vx5sim and vx5_screenshot.
# Usage: make_screenshot.sh [build] [main.png] [settings.png] [verdict.png];
# VX5_SIM_ARGS adds simulator options (a fault, for an NG verdict).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/mainwindow.png}
settings=${3:-}
verdict=${4:-}
simargs=${VX5_SIM_ARGS:-}
cmake --build "$build" --target vx5sim vx5_screenshot >/dev/null
exec unshare --net bash -c '
  set -u
  ip link set lo up
  ip addr add 192.168.0.1/24 dev lo
  Xvfb :99 -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
  "$0"/sim/vx5sim --address 192.168.0.1 --data-port 9004 --telnet-port 23 --serial-timing $4 >/dev/null 2>&1 & spid=$!
  sleep 1
  DISPLAY=:99 openbox --sm-disable >/dev/null 2>&1 & opid=$!
  sleep 1.5
  DISPLAY=:99 timeout 180 "$0"/app/vx5_screenshot "$1" $2 $3; rc=$?
  kill $spid $opid $xpid
  exit $rc
' "$build" "$out" "$settings" "$verdict" "$simargs"
