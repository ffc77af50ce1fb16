# Shared by the Windows tests under Wine: the native simulator and the Windows
# programs. Environment (set by tests/wine/CMakeLists.txt): VX5_WINE (runs a
# Windows program under Wine), VX5_NATIVE_SIM, VX5_NATIVE_CLI; VX5_CLI_EXE.
set -euo pipefail
: "${VX5_WINE:?}" "${VX5_NATIVE_SIM:?}"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vx5-wine.XXXXXX")
SIM_PIDS=()
cleanup() {
  for pid in "${SIM_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# start_sim NAME [vx5sim options...]: one native vx5sim on free loopback ports with
# instant flash, files in $WORK/NAME; sets SIM_DATA_PORT and SIM_TELNET_PORT.
start_sim() {
  local name=$1; shift
  local dir=$WORK/$name
  mkdir -p "$dir"
  "$VX5_NATIVE_SIM" --address 127.0.0.1 --data-port 0 --telnet-port 0 --erase-ms 0 --program-ms 0 \
    --flash "$dir/flash.bin" --transcript "$dir/transcript.jsonl" "$@" >"$dir/summary" 2>"$dir/sim.err" &
  echo $! >"$dir/pid"
  SIM_PIDS+=("$!")
  local line=""
  for _ in $(seq 100); do
    line=$(grep -o 'data bridge [0-9.]*:[0-9]*, Telnet [0-9.]*:[0-9]*' "$dir/sim.err" || true)
    [ -n "$line" ] && break
    sleep 0.05
  done
  [ -n "$line" ] || fail "vx5sim $name did not start: $(cat "$dir/sim.err")"
  SIM_DATA_PORT=$(echo "$line" | sed -E 's/.*bridge [0-9.]+:([0-9]+),.*/\1/')
  SIM_TELNET_PORT=$(echo "$line" | sed -E 's/.*Telnet [0-9.]+:([0-9]+)/\1/')
}

# stop_sim NAME: SIGTERM saves the flash and prints the summary line.
stop_sim() {
  local pid
  pid=$(cat "$WORK/$1/pid")
  kill -TERM "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
}

# The simulator's flash CRC from its summary line.
sim_flash_crc() { grep -o 'flash CRC 0x[0-9A-F]*' "$WORK/$1/summary" | awk '{print $3}'; }

# The transcript without what differs between two runs of the same exchange
# (tests/wine/transcript_norm.py).
normalized_transcript() { python3 "$(dirname "${BASH_SOURCE[0]}")/transcript_norm.py" "$WORK/$1/transcript.jsonl"; }
