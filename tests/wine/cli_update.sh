#!/usr/bin/env bash
# The Windows vx5update-cli.exe's whole update under Wine against a native vx5sim
# over loopback, beside the Linux vx5update-cli's against another: both exit 0, the
# Windows run's simulator ends with the flash CRC of the image, and the two runs are
# the same apart from times and ports: the simulators' transcripts (every byte and
# event on the wire), the JSON reports and the log files.
source "$(dirname "$0")/common.sh"
: "${VX5_CLI_EXE:?}" "${VX5_NATIVE_CLI:?}"

strip_json() { sed -E -e 's/"seconds":[0-9.]+,//' -e 's/"gateway":"[0-9.]+:[0-9]+",//' -e 's/"telnetPort":[0-9]+//' "$1"; }
strip_log() { sed -E -e 's/^\[[0-9:.]+\] ?//' -e '1s/--gateway [0-9.:]+ --telnet-port [0-9]+//' -e 's/(R\/W at [0-9.]+:)[0-9]+, Telnet port [0-9]+/\1P/' -e 's/[0-9]+:[0-9]+:[0-9]+$/T/' -e 's/[0-9]+\.[0-9]+ s$/T s/' -e 's/"seconds":[0-9.]+/"seconds":T/' -e 's/127\.0\.0\.1:[0-9]+/127.0.0.1:P/g' -e 's/"telnetPort":[0-9]+/"telnetPort":P/' "$1"; }

start_sim win
WIN_ARGS=(update --gateway "127.0.0.1:$SIM_DATA_PORT" --telnet-port "$SIM_TELNET_PORT" --json)
start_sim linux
LINUX_ARGS=(update --gateway "127.0.0.1:$SIM_DATA_PORT" --telnet-port "$SIM_TELNET_PORT" --json)

# The Linux run with no settings file of the user's; the Windows one in the test's
# own Wine prefix, where there is none either.
mkdir -p "$WORK/home"
(cd "$WORK/linux" && XDG_CONFIG_HOME=$WORK/home XDG_STATE_HOME=$WORK/home/state \
   "$VX5_NATIVE_CLI" "${LINUX_ARGS[@]}" --log cli.log >cli.json 2>cli.err || rc=$?; echo "${rc:-0}" >cli.rc) &
linux_job=$!
(cd "$WORK/win" && "$VX5_WINE" "$VX5_CLI_EXE" "${WIN_ARGS[@]}" --log cli.log >cli.json 2>cli.err || rc=$?; echo "${rc:-0}" >cli.rc)
wait "$linux_job"
stop_sim win
stop_sim linux

for side in win linux; do
  rc=$(cat "$WORK/$side/cli.rc")
  [ "$rc" = 0 ] || fail "$side: exit $rc: $(cat "$WORK/$side/cli.err")"
done
image_crc=$(grep -o '"imageCrc":"0x[0-9A-F]*"' "$WORK/win/cli.json" | cut -d'"' -f4)
[ -n "$image_crc" ] || fail "no image CRC in the Windows report: $(cat "$WORK/win/cli.json")"
[ "$(sim_flash_crc win)" = "$image_crc" ] || fail "flash CRC $(sim_flash_crc win), image CRC $image_crc"
diff <(normalized_transcript linux) <(normalized_transcript win) >"$WORK/transcript.diff" ||
  fail "the transcripts differ: $(head -c 4000 "$WORK/transcript.diff")"
diff <(strip_json "$WORK/linux/cli.json") <(strip_json "$WORK/win/cli.json") ||
  fail "the JSON reports differ"
diff <(strip_log "$WORK/linux/cli.log") <(strip_log "$WORK/win/cli.log") || fail "the log files differ"
echo "Windows update OK: flash CRC $image_crc; transcript ($(wc -l <"$WORK/win/transcript.jsonl") events), JSON and log as on Linux"
