#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated gateway and R/W at
# 192.168.0.1 (data 9004, Telnet 23) in a private network namespace, and opens the
# tool in the same namespace, where the PC's only adapter is 192.168.0.1/24.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target VX5Update vx5sim

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Run it under Xvfb:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' $0" >&2
  exit 1
fi

FLASH="${VX5_DEMO_FLASH:-${TMPDIR:-/tmp}/vx5sim-demo-flash.bin}"
INNER=$(cat <<INNER_EOF
set -e
ip link set lo up
# The namespace's only adapter address besides 127.0.0.1: the tool's settings
# offer its network, and the gateway listens there.
ip addr add 192.168.0.1/24 dev lo
"$ROOT/build/sim/vx5sim" --address 192.168.0.1 --data-port 9004 --telnet-port 23 --flash "$FLASH" &
SIM=\$!
trap 'kill \$SIM 2>/dev/null; wait \$SIM 2>/dev/null || true' EXIT
sleep 0.5
"$ROOT/build/app/VX5Update"
INNER_EOF
)
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net bash -c "$INNER"
else
  exec unshare --user --map-root-user --net bash -c "$INNER"
fi
