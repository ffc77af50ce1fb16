#!/usr/bin/env bash
# Builds Qt for 64-bit Windows from Debian's own qt6-base source package, once, into a cache
# folder outside the tree keyed by everything the build depends on, and prints the prefix.
# The build runs in a temporary folder that is renamed into place only when it is complete, so an
# interrupted build never leaves a cache that looks usable.
set -euo pipefail
cd "$(dirname "$0")/.."
TOP=$PWD
CACHE=${VX5_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vx5update}
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"

need=(g++-mingw-w64-x86-64-posix mingw-w64 qt6-base-dev qt6-base-dev-tools ninja-build cmake dpkg-dev xz-utils)
scripts/install-deps.sh --only "${need[@]}"

QT_VERSION=$(dpkg-query -W -f='${Version}' qt6-base-dev)
GCC_VERSION=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
# INPUT_opengl=no, not only FEATURE_opengl=OFF: otherwise "dynamic OpenGL" stays on
# and the windows platform plugin does not compile. Direct2D stays: without it Qt 6.4's
# Gui leaves out the DirectWrite font database the windows platform plugin links to.
# Only what the programs and their tests use: Core, Gui, Widgets, Network, Test, the windows and
# offscreen platforms, the Vista style. Changing a flag here changes the cache key.
QT_FLAGS=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_pkg_config=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF
  -DFEATURE_gif=OFF -DFEATURE_jpeg=OFF
  -DFEATURE_sql=OFF -DFEATURE_testlib_selfcover=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF
)
KEY=$(printf '%s\n' "$QT_VERSION" "$GCC_VERSION" "${QT_FLAGS[@]}" "$(cat "$TOP/cmake/mingw-w64-x86_64.cmake")" |
      sha256sum | cut -c1-16)
PREFIX="$CACHE/qt-win64-${QT_VERSION%%+*}-$KEY"
# Complete only when renamed into place; Qt6Config.cmake is what the project build looks for.
if [ -f "$PREFIX/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "$PREFIX"
  exit 0
fi

mkdir -p "$CACHE"
WORK=$(mktemp -d "$CACHE/qt-build.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
(
  cd "$WORK"
  # The source comes from Debian's archive: a deb-src entry for just this download, removed after.
  list=/etc/apt/sources.list.d/vx5-qt-src.sources
  if ! ls qt6-base_*.orig.tar.xz >/dev/null 2>&1; then
    src=$(ls /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    uris=$(awk '/^URIs:/{print $2; exit}' "${src:-/dev/null}" 2>/dev/null || true)
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "${uris:-http://deb.debian.org/debian}" | $SUDO tee "$list" >/dev/null
    $SUDO apt-get update -qq -o Dir::Etc::sourcelist="$list" -o Dir::Etc::sourceparts=- >&2 || true
    apt-get source --download-only "qt6-base=$QT_VERSION" >&2 || apt-get source --download-only qt6-base >&2
    $SUDO rm -f "$list"
    $SUDO apt-get update -qq >&2 || true
  fi
  mkdir src
  tar -xf qt6-base_*.orig.tar.xz -C src --strip-components=1
  cmake -S src -B build -G Ninja "${QT_FLAGS[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$WORK/prefix" >&2
  cmake --build build -j"$(nproc)" >&2
  cmake --install build >&2
)
rm -rf "$PREFIX"
mv "$WORK/prefix" "$PREFIX"
echo "$PREFIX"
