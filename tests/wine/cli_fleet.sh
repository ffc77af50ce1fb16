#!/usr/bin/env bash
# A fleet of four under Wine, one unit faulty (its R/W answers the CRC wrong), each
# unit a Windows vx5update-cli.exe the fleet starts without a console window, against
# four native vx5sim; beside it the Linux fleet against four more. The Windows fleet
# exits 1 (the worst unit NG), three simulators end with the image's CRC, and the
# units' JSON objects and log files are those of the Linux fleet apart from times
# and ports.
source "$(dirname "$0")/common.sh"
: "${VX5_CLI_EXE:?}" "${VX5_NATIVE_CLI:?}"

strip_json() { sed -E -e 's/"seconds":[0-9.]+,//' -e 's/"gateway":"[0-9.]+:[0-9]+",//' -e 's/"telnetPort":[0-9]+//' "$@" | sort; }
# One checksum per unit's log, normalized; the logs are named after the ports.
strip_logs() {
  for f in "$1"/*.log; do
    sed -E -e 's/^\[[0-9:.]+\] ?//' -e 's/127\.0\.0\.1:[0-9]+/127.0.0.1:P/g' -e 's/--telnet-port [0-9]+/--telnet-port P/g' \
           -e 's/Telnet port [0-9]+/Telnet port P/' -e 's/--log [^ ]+/--log LOG/' -e 's/[0-9]+:[0-9]+:[0-9]+$/T/' -e 's/[0-9]+\.[0-9]+ s$/T s/' -e 's/"seconds":[0-9.]+/"seconds":T/' -e 's/127\.0\.0\.1:[0-9]+/127.0.0.1:P/g' -e 's/"telnetPort":[0-9]+/"telnetPort":P/' "$f" | if [ -n "${STRIP_SHOW:-}" ]; then cat; else md5sum; fi
  done | sort
}

for side in win linux; do
  : >"$WORK/$side.targets"
  for unit in 1 2 3 4; do
    faults=()
    [ "$unit" = 3 ] && faults=(--crc-wrong)
    start_sim "$side$unit" "${faults[@]}"
    echo "127.0.0.1:$SIM_DATA_PORT $SIM_TELNET_PORT" >>"$WORK/$side.targets"
  done
  mkdir -p "$WORK/$side/logs"
done

mkdir -p "$WORK/home"
(cd "$WORK/linux" && XDG_CONFIG_HOME=$WORK/home XDG_STATE_HOME=$WORK/home/state \
   "$VX5_NATIVE_CLI" fleet --targets ../linux.targets --jobs 4 --log-dir logs --report report.json --json \
   >fleet.json 2>fleet.err || rc=$?; echo "${rc:-0}" >fleet.rc) &
linux_job=$!
(cd "$WORK/win" && "$VX5_WINE" "$VX5_CLI_EXE" fleet --targets ../win.targets --jobs 4 --log-dir logs \
   --report report.json --json >fleet.json 2>fleet.err || rc=$?; echo "${rc:-0}" >fleet.rc)
wait "$linux_job"
for side in win linux; do for unit in 1 2 3 4; do stop_sim "$side$unit"; done; done

for side in win linux; do
  rc=$(cat "$WORK/$side/fleet.rc")
  [ "$rc" = 1 ] || fail "$side fleet: exit $rc, not 1: $(tail -c 3000 "$WORK/$side/fleet.err")"
done
[ "$(grep -c '"verdict":"OK"' "$WORK/win/fleet.json")" = 3 ] || fail "not three OK units: $(cat "$WORK/win/fleet.json")"
[ "$(grep -c '"verdict":"NG"' "$WORK/win/fleet.json")" = 1 ] || fail "not one NG unit: $(cat "$WORK/win/fleet.json")"
image_crc=$(grep -o '"imageCrc":"0x[0-9A-F]*"' "$WORK/win/fleet.json" | head -n1 | cut -d'"' -f4)
for unit in 1 2 4; do
  [ "$(sim_flash_crc "win$unit")" = "$image_crc" ] || fail "unit $unit: flash CRC $(sim_flash_crc "win$unit"), image $image_crc"
done
[ -f "$WORK/win/report.json" ] && [ -f "$WORK/win/report.csv" ] || fail "no report"
diff <(strip_json "$WORK/linux/fleet.json") <(strip_json "$WORK/win/fleet.json") || fail "the units' JSON objects differ"
[ "$(ls "$WORK/win/logs" | wc -l)" = 4 ] || fail "not four unit logs: $(ls "$WORK/win/logs")"
if ! diff <(strip_logs "$WORK/linux/logs") <(strip_logs "$WORK/win/logs") >/dev/null; then
  STRIP_SHOW=1 strip_logs "$WORK/linux/logs" >"$WORK/linux.logs"
  STRIP_SHOW=1 strip_logs "$WORK/win/logs" >"$WORK/win.logs"
  fail "the units' logs differ: $(diff "$WORK/linux.logs" "$WORK/win.logs" | head -c 3000)"
fi
echo "Windows fleet of four: exit 1, three OK with flash CRC $image_crc, one NG; units' JSON and logs as on Linux"
