#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with prefix /usr, as the Debian
# package does, and checks what a user gets: the programs run from there, the
# manual pages render, the desktop entry, icons and AppStream metadata are where
# desktops look and pass their validators. Needs no root.
# Usage: test_install.sh BUILD_DIR (the rest comes from the environment ctest sets).
set -euo pipefail
BUILD=$1
: "${VX5_APP_ID:?}" "${VX5_VERSION:?}" "${VX5_WINDOW_PROGRAM:?}" "${VX5_WITH_CLI:?}" "${VX5_ICON_SIZES:?}"

STAGE=$(mktemp -d "${TMPDIR:-/tmp}/vx5-install.XXXXXX")
trap 'rm -rf "$STAGE"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check_file() { [ -f "$STAGE/$1" ] || fail "$1 is not installed"; }

DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /usr >"$STAGE.log" 2>&1 || { cat "$STAGE.log" >&2; rm -f "$STAGE.log"; exit 1; }
rm -f "$STAGE.log"
USR="$STAGE/usr"

# Nothing outside /usr: the package must not drop files elsewhere.
outside=$(find "$STAGE" -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "installed outside /usr: $outside"

# The programs, run from where they are installed.
programs=("$VX5_WINDOW_PROGRAM" vx5sim)
[ "$VX5_WITH_CLI" = 1 ] && programs+=(vx5update-cli)
for p in "${programs[@]}"; do
  [ -x "$USR/bin/$p" ] || fail "usr/bin/$p is not an installed program"
done
help=$("$USR/bin/vx5sim" --help) || fail "vx5sim --help exits with $?"
grep -q -- '--flash <file>' <<<"$help" || fail "vx5sim --help does not list its options: $help"
version=$("$USR/bin/vx5sim" --version) || fail "vx5sim --version exits with $?"
[ "$version" = "vx5sim $VX5_VERSION" ] || fail "vx5sim --version says '$version', not 'vx5sim $VX5_VERSION'"
if [ "$VX5_WITH_CLI" = 1 ]; then
  version=$("$USR/bin/vx5update-cli" --version) || fail "vx5update-cli --version exits with $?"
  grep -qF "$VX5_VERSION" <<<"$version" || fail "vx5update-cli --version says '$version', without $VX5_VERSION"
  "$USR/bin/vx5update-cli" --help >/dev/null || fail "vx5update-cli --help exits with $?"
fi

# The installed command line against the installed simulator: an update and a
# check each leave their record and their log in the history, in a state folder
# of this test's own.
if [ "$VX5_WITH_CLI" = 1 ]; then
  home="$STAGE/home"
  mkdir -p "$home"
  "$USR/bin/vx5sim" --data-port 0 --telnet-port 0 --erase-ms 0 --program-ms 0 --flash "$home/flash.bin" \
    --ports-file "$home/ports.json" >/dev/null 2>&1 &
  sim=$!
  for _ in $(seq 100); do [ -s "$home/ports.json" ] && break; sleep 0.05; done
  data=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["dataPort"])' "$home/ports.json")
  telnet=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["telnetPort"])' "$home/ports.json")
  run_cli() { XDG_CONFIG_HOME="$home" XDG_STATE_HOME="$home/state" "$USR/bin/vx5update-cli" "$@"; }
  run_cli update --gateway "127.0.0.1:$data" --telnet-port "$telnet" --quiet >/dev/null 2>&1 ||
    fail "the installed vx5update-cli update against the installed vx5sim exits with $?"
  run_cli check --gateway "127.0.0.1:$data" --telnet-port "$telnet" >/dev/null 2>&1 ||
    fail "the installed vx5update-cli check exits with $?"
  kill -TERM "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true
  history=$(run_cli history --json) || fail "vx5update-cli history exits with $?"
  records=$(grep -c '"gateway":"127.0.0.1:'"$data"'"' <<<"$history" || true)
  [ "$records" = 2 ] || fail "the history holds $records records of the two runs: $history"
  grep -q '"verdict":"OK"' <<<"$history" || fail "the history has no OK update: $history"
  for log in $(python3 -c 'import json,sys
for l in sys.stdin:
    print(json.loads(l)["log"])' <<<"$history"); do
    [ -s "$log" ] || fail "the history names a log that is missing or empty: $log"
  done
fi

# Manual pages: one per program, compressed, with the project version, and free of
# formatter warnings when man-db is there to render them.
for p in "${programs[@]}"; do
  page="$USR/share/man/man1/$p.1.gz"
  if [ ! -f "$page" ]; then
    fail "usr/share/man/man1/$p.1.gz is not installed"
    continue
  fi
  th=$(gzip -dc "$page" | grep -m1 '^\.TH') || true
  grep -qF "$VX5_VERSION" <<<"$th" || fail "$p.1 does not carry version $VX5_VERSION: $th"
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || fail "man cannot render $p.1"
    [ -z "$warnings" ] || fail "man warns about $p.1: $warnings"
  fi
done
gzip -dc "$USR/share/man/man1/vx5sim.1.gz" | grep -q -- 'flash' || fail "vx5sim.1 does not describe the options of --help"

# Desktop entry: valid, and its Exec and Icon name what is installed.
desktop="$USR/share/applications/$VX5_APP_ID.desktop"
check_file "usr/share/applications/$VX5_APP_ID.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $VX5_APP_ID.desktop"
  exec_line=$(grep -m1 '^Exec=' "$desktop" | cut -d= -f2- | cut -d' ' -f1)
  [ -x "$USR/bin/$exec_line" ] || fail "Exec=$exec_line is not an installed program"
  icon=$(grep -m1 '^Icon=' "$desktop" | cut -d= -f2-)
  [ "$icon" = "$VX5_APP_ID" ] || fail "Icon=$icon, not the application id $VX5_APP_ID"
fi

# Icons in the hicolor theme: the scalable original and a PNG of every size whose
# header says that size.
check_file "usr/share/icons/hicolor/scalable/apps/$VX5_APP_ID.svg"
for size in $VX5_ICON_SIZES; do
  png="usr/share/icons/hicolor/${size}x${size}/apps/$VX5_APP_ID.png"
  check_file "$png"
  [ -f "$STAGE/$png" ] || continue
  # IHDR: 8-byte signature, length, type, then width and height as big-endian 32-bit.
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$STAGE/$png")
  w=$(( (w1 << 24) | (w2 << 16) | (w3 << 8) | w4 )); h=$(( (h1 << 24) | (h2 << 16) | (h3 << 8) | h4 ))
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x$h"
done

# AppStream metadata: valid without the network, for this version, and it lists
# every installed program.
metainfo="$USR/share/metainfo/$VX5_APP_ID.metainfo.xml"
check_file "usr/share/metainfo/$VX5_APP_ID.metainfo.xml"
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net --no-color "$metainfo" || fail "appstreamcli rejects $VX5_APP_ID.metainfo.xml"
  grep -q "<release version=\"$VX5_VERSION\"" "$metainfo" || fail "the metainfo has no release $VX5_VERSION"
  for p in "${programs[@]}"; do
    grep -q "<binary>$p</binary>" "$metainfo" || fail "the metainfo does not provide $p"
  done
fi

# Documents Debian expects.
for f in copyright changelog.gz README.md; do
  check_file "usr/share/doc/vx5update/$f"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree OK: ${programs[*]}"
