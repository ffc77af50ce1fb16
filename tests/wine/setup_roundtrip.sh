#!/usr/bin/env bash
# The setup program under Wine: a silent install into Program Files, the Start-menu
# entry and the entry in the list of installed programs, the installed
# vx5update-cli.exe --version with no library path but its own folder, then the
# silent uninstall, after which nothing it installed is left and the user's
# settings are still there. Needs WINEPREFIX; no wineserver may be running (each
# step waits for every Wine process to end, the uninstaller's copy of itself too).
set -euo pipefail
SETUP=$1
VERSION=$2
: "${WINEPREFIX:?}"
unset WINEPATH QT_PLUGIN_PATH QT_QPA_FONTDIR
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() { echo "setup program: $*" >&2; exit 1; }
unixpath() { winepath -u "$1" 2>/dev/null; }
winvar() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }

programs=$(unixpath "$(winvar ProgramW6432)")
dir="$programs/VX5Update"
menu=$(unixpath "$(winvar ProgramData)")/Microsoft/Windows/Start\ Menu/Programs/VX5\ Update
settings=$(unixpath "$(winvar LOCALAPPDATA)")/VX5Update
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VX5Update'
wineserver -w

# The user's settings from before: the uninstaller must leave them.
mkdir -p "$settings"
created_settings=0
if [ ! -f "$settings/VX5Update.ini" ]; then
  printf '[engine]\n' >"$settings/VX5Update.ini"
  created_settings=1
fi

wine "$SETUP" /S
wineserver -w
# WITH_CLI=0: a build without the command line (its Windows pieces not there yet).
programs="VX5Update.exe"
[ "${WITH_CLI:-1}" = 1 ] && programs+=" vx5update-cli.exe"
for f in $programs Qt6Core.dll Qt6Widgets.dll platforms/qwindows.dll Uninstall.exe; do
  [ -f "$dir/$f" ] || fail "$f is not installed in $dir"
done
[ -f "$menu/VX5 Update.lnk" ] || fail "no Start-menu entry in $menu"
wine reg query "$key" /v DisplayName >/dev/null 2>&1 || fail "no entry in the list of installed programs ($key)"
installed=$(cd "$dir" && find . -type f | sort)

if [ "${WITH_CLI:-1}" = 1 ]; then
  out=$(cd /tmp && wine "$dir/vx5update-cli.exe" --version 2>&1 | tr -d '\r') || fail "vx5update-cli.exe --version failed: $out"
  [[ $out == *"$VERSION"* ]] || fail "vx5update-cli.exe --version says '$out', not $VERSION"
  wineserver -w
  echo "installed: $out" >&2
else
  echo "setup program: no vx5update-cli.exe in this build, so none is run" >&2
fi

wine "$dir/Uninstall.exe" /S
wineserver -w
left=""
[ -e "$dir" ] && left+=" $dir: $(cd "$dir" && find . | tr '\n' ' ')"
[ -e "$menu" ] && left+=" $menu"
wine reg query "$key" >/dev/null 2>&1 && left+=" $key"
[ -z "$left" ] || fail "left after uninstalling:$left"
[ -f "$settings/VX5Update.ini" ] || fail "the uninstaller removed the user's settings"
if [ "$created_settings" = 1 ]; then rm -f "$settings/VX5Update.ini"; rmdir "$settings" 2>/dev/null || true; fi
echo "setup program: installed $(echo "$installed" | wc -l) files and uninstalled them; nothing of them left, the user's settings kept" >&2
