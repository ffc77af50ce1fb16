#!/usr/bin/env bash
# The window's whole update on Windows' own platform plugin under Wine, on the X
# server of DISPLAY, against a native vx5sim: wine_window answers the dialogs with
# input events (接続, Ctrl+U, OK) and saves screenshots in SHOT_DIR; the simulator's
# flash must end with the image's CRC.
# Usage: window.sh WINE_WINDOW_EXE SHOT_DIR
source "$(dirname "$0")/common.sh"
EXE=$1
SHOTS=$2
: "${DISPLAY:?the window needs an X server (scripts/windows.sh starts Xvfb)}"
mkdir -p "$SHOTS"
start_sim win --serial-timing
rc=0
# -platform: Wine passes no QT_* variable on to a Windows program.
"$VX5_WINE" "$EXE" -platform windows "$SIM_DATA_PORT" "$SIM_TELNET_PORT" "$("$VX5_WINE" winepath -w "$SHOTS" | tr -d '\r')" \
  >"$WORK/out" 2>&1 || rc=$?
stop_sim win
tr -d '\r' <"$WORK/out" >"$WORK/out.txt" && mv "$WORK/out.txt" "$WORK/out"
cat "$WORK/out"
[ "$rc" = 0 ] || fail "wine_window exited $rc"
grep -qx 'verdicts: OK' "$WORK/out" || fail "the verdict was not OK"
grep -q 'アップデートが正常に終了しました。' "$WORK/out" || fail "no OK line in the window's log"
image_crc=$(sed -n 's/^image CRC \(0x[0-9A-F]*\).*/\1/p' "$WORK/out")
[ "$(sim_flash_crc win)" = "$image_crc" ] || fail "flash CRC $(sim_flash_crc win), image CRC $image_crc"
echo "window update OK: flash CRC $image_crc"
