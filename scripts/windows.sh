#!/usr/bin/env bash
# The Windows build: installs what it needs from Debian, gets Qt for Windows from
# scripts/windows-qt.sh (built once into the cache), cross-builds the project for
# 64-bit Windows in build-win, runs the test suite under Wine, builds the setup
# program, installs it silently under Wine, runs the installed vx5update-cli.exe,
# uninstalls it, checks that nothing of it is left, and prints the setup program's path.
#
# The simulator stays a Linux program: the tests that need one as a process reach
# the native vx5sim of the Linux build (build/) through tests/wine/.
set -euo pipefail
cd "$(dirname "$0")/.."
TOP=$PWD
BUILD=build-win
NATIVE=build
CACHE=${VX5_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vx5update}
step() { printf '\n=== %s (%ds)\n' "$*" "$SECONDS" >&2; }

step "Debian packages"
PACKAGES=(wine wine64 nsis xvfb xauth icoutils librsvg2-bin python3 fonts-noto-cjk
          g++-mingw-w64-x86-64-posix mingw-w64 ninja-build cmake)
scripts/install-deps.sh --only "${PACKAGES[@]}"

step "Qt for Windows"
QT=$(scripts/windows-qt.sh)
echo "Qt for Windows: $QT" >&2

step "The native simulator"
# The Linux build's vx5sim; the Linux steps of CI have built it already.
if [ ! -f "$NATIVE/CMakeCache.txt" ]; then
  scripts/install-deps.sh
  LAUNCHER=(); command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$NATIVE" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX5_WERROR=ON "${LAUNCHER[@]}" >/dev/null
fi
cmake --build "$NATIVE" -j"$(nproc)" --target vx5sim vx5update-cli
NATIVE_SIM=$TOP/$NATIVE/sim/vx5sim
NATIVE_CLI=$TOP/$NATIVE/cli/vx5update-cli

step "Wine"
# A Wine prefix of our own, kept in the cache; the wrapper carries everything a
# Windows program of this build needs to start under Wine, so ctest, the build's
# own generators and a developer at the shell all run programs the same way.
WINE_VERSION=$(wine --version | cut -d" " -f1)
export WINEPREFIX=$CACHE/wineprefix-${WINE_VERSION#wine-}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
GCC_RUNTIME=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
PTHREAD_RUNTIME=$(dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")")
mkdir -p "$BUILD"
WRAPPER=$TOP/$BUILD/wine-run
cat >"$WRAPPER" <<EOF
#!/bin/sh
# Runs a Windows program of this build under Wine (written by scripts/windows.sh).
export WINEPREFIX='$WINEPREFIX'
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPATH='$(winpath "$QT/bin");$(winpath "$GCC_RUNTIME");$(winpath "$PTHREAD_RUNTIME")'
exec wine "\$@"
EOF
chmod +x "$WRAPPER"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver -w
fi
# Wine passes no QT_* variable of the Unix environment on to a Windows program, so
# Qt's settings for the tests go into the prefix's user environment: the offscreen
# platform (a program that wants another says -platform) and its fonts. Qt finds
# its plugins beside its own libraries.
"$WRAPPER" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
"$WRAPPER" reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d "$(winpath /usr/share/fonts/opentype/noto)" /f >/dev/null 2>&1

# One X server for the whole run: the window's test on Windows' own platform plugin
# draws on it, and the wineserver that every program shares must know it from the start.
XVFB_PID=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
DISPLAY_FILE=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$DISPLAY_FILE" 2>/dev/null &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$DISPLAY_FILE" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$DISPLAY_FILE")
rm -f "$DISPLAY_FILE"
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p
# The first program of a Wine session starts Wine's own services, and the first one
# with a window the desktop process; both stay, and would hold the standard output
# of whatever started them, so a build step or a test would not end until they
# do. They start here, with nothing to hold.
"$WRAPPER" cmd /c exit </dev/null >/dev/null 2>&1
"$WRAPPER" explorer /desktop </dev/null >/dev/null 2>&1 &

step "Cross-build"
export CCACHE_BASEDIR=$TOP
LAUNCHER=(); command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$QT" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$WRAPPER" \
  -DVX5_NATIVE_SIM="$NATIVE_SIM" -DVX5_NATIVE_CLI="$NATIVE_CLI" \
  -DCMAKE_BUILD_TYPE=Release -DVX5_WERROR=ON "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

step "Tests under Wine"
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"

step "Setup program"
rm -f "$BUILD"/VX5Update-*-win64-setup.exe
(cd "$BUILD" && cpack -G NSIS64 >/dev/null)
SETUP=$(ls "$TOP/$BUILD"/VX5Update-*-win64-setup.exe)

step "Install, run and uninstall under Wine"
# Without WINEPATH: the installed programs must find every library they load in
# their own folder. The wineserver is not kept: wineserver -w then waits for the
# uninstaller, which runs on from a copy of itself after its first process exits.
wineserver -k; wineserver -w || true
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
WITH_CLI=0; [ -f "$BUILD/cli/vx5update-cli.exe" ] && WITH_CLI=1
WITH_CLI=$WITH_CLI bash tests/wine/setup_roundtrip.sh "$SETUP" "$VERSION"

step "Done"
echo "Setup program: $SETUP"
