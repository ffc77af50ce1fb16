#!/usr/bin/env bash
# Rewrite mode against every boot-loader and gateway fault of vx5sim, through
# vx5update-cli: the R/W waits in its boot loader after a failed write
# (vx5sim --boot-loader --flash FILE), the rewrite-mode update meets the fault;
# then vx5sim is started again on the same flash file without the fault (a power
# cycle), `check` shows where the R/W is, and the recovery the advice names is
# run (rewrite mode, or a normal update and then rewrite mode if that finds
# nothing). Last, a normal update whose CRC check fails, and the recovery its
# advice names.
# Prints markdown. Usage: bench/rewrite_matrix.sh BUILD_DIR
set -u
B=${1:?build folder with sim/vx5sim and cli/vx5update-cli}
SIM=$B/sim/vx5sim
CLI=$B/cli/vx5update-cli
export QT_LOGGING_RULES='*.debug=false'
WORK=$(mktemp -d)
trap 'kill $SIMPID 2>/dev/null; rm -rf "$WORK"' EXIT
SIMPID=0

# Starts vx5sim on free ports; sets DP and TP from the ports file it writes once
# it listens (sim/README.md).
startsim() {
  local flash=$1; shift
  rm -f "$WORK/ports.json"
  "$SIM" --address 127.0.0.1 --data-port 0 --telnet-port 0 --erase-ms 0 --program-ms 0 \
    --ports-file "$WORK/ports.json" --flash "$flash" "$@" >/dev/null 2>"$WORK/sim.err" &
  SIMPID=$!
  for _ in $(seq 100); do
    [ -f "$WORK/ports.json" ] && break
    sleep 0.05
  done
  read -r DP TP < <(python3 -c 'import json, sys
p = json.load(open(sys.argv[1]))
print(p["dataPort"], p["telnetPort"])' "$WORK/ports.json")
}
stopsim() { kill -TERM "$SIMPID"; wait "$SIMPID" 2>/dev/null; SIMPID=0; }
cli() { "$CLI" "$1" --gateway "127.0.0.1:$DP" --telnet-port "$TP" "${@:2}" --json 2>/dev/null; }
# One field of the JSON object a run printed.
field() {
  python3 -c 'import json, sys
o = None
for line in sys.stdin:
    if line.startswith("{"):
        o = json.loads(line)
if o is None:
    print("(no JSON)")
    sys.exit()
v = o.get(sys.argv[1])
print(" / ".join(v or []) or "—" if sys.argv[1] == "advice" else ("—" if v is None else v))' "$1"
}

echo "| fault, in rewrite mode | exit | verdict | FailStage | advice | after the power cycle, fault gone | advised recovery → verdict |"
echo "|---|---|---|---|---|---|---|"
i=0
for fault in "--id-rejected" "--erase-error" "--program-error-page 0x150" "--never-ready" "--crc-wrong" \
             "--status-three-bytes" "--wrong-baud-echo" "--drop-at-page 0x150" \
             "--telnet-no-password-prompt" "--password-rejected" "--speed-rejected"; do
  i=$((i + 1))
  flash=$WORK/flash$i.bin
  # shellcheck disable=SC2086 # a fault with its value is two words
  startsim "$flash" --boot-loader $fault
  out=$(cli update --rewrite); rc=$?
  stopsim
  verdict=$(field verdict <<<"$out"); stage=$(field failStage <<<"$out"); advice=$(field advice <<<"$out")
  startsim "$flash"
  cli check >/dev/null; crc=$?
  if [ "$crc" = 0 ]; then after="normal firmware (check: exit 0)"; else after="boot loader: the search finds nothing (check: exit $crc)"; fi
  if grep -q "再書込み" <<<"$advice"; then
    out=$(cli update --rewrite); rc2=$?
    recovery="rewrite mode → **$(field verdict <<<"$out")** (exit $rc2)"
  else
    out=$(cli update); rc2=$?
    recovery="normal update → $( [ "$rc2" = 3 ] && echo "nothing found (exit 3)" || echo "**$(field verdict <<<"$out")** (exit $rc2)")"
    if [ "$rc2" != 0 ]; then
      out=$(cli update --rewrite)
      recovery="$recovery; then rewrite mode → **$(field verdict <<<"$out")**"
    fi
  fi
  stopsim
  printf '| `%s` | %s | %s | %s | %s | %s | %s |\n' "$fault" "$rc" "$verdict" "$stage" "$advice" "$after" "$recovery"
done

echo
flash=$WORK/crc.bin
startsim "$flash" --gateway-speed 38400 --crc-wrong
out=$(cli update); rc=$?
stopsim
advice=$(field advice <<<"$out")
echo "A normal update with \`--crc-wrong\`: exit $rc, verdict $(field verdict <<<"$out"), FailStage $(field failStage <<<"$out"); advice: $advice"
startsim "$flash"
cli check >/dev/null; crc=$?
echo "Power cycle, fault gone: check exits $crc$( [ "$crc" = 3 ] && echo ' (nothing found: the R/W waits in its boot loader)')"
if grep -q "再書込み" <<<"$advice"; then
  out=$(cli update --rewrite); rc=$?
  echo "Rewrite mode, as advised: exit $rc, verdict $(field verdict <<<"$out")"
else
  out=$(cli update); rc=$?
  echo "A normal update, as advised: exit $rc$( [ "$rc" = 3 ] && echo ' (nothing found: "IPアドレス値が間違っています。")')"
  if [ "$rc" != 0 ]; then
    out=$(cli update --rewrite); rc=$?
    echo "Then rewrite mode: exit $rc, verdict $(field verdict <<<"$out")"
  fi
fi
stopsim
