#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, configures a Release build
# in build-pkg with Debian's hardening flags, builds, checks the installed tree,
# runs cpack and lintian (no errors allowed), and prints the .deb's path.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-pkg

# cpack's dpkg-shlibdeps needs dpkg-dev and file; lintian judges the result.
scripts/install-deps.sh dpkg-dev file lintian

# The changelog, the manual pages and the AppStream release carry the date of the
# last commit, not of the build.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
LAUNCHER=()
if command -v ccache >/dev/null; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVX5_PACKAGING_REQUIRED=ON "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
ctest --test-dir "$BUILD" -R '^install$' --output-on-failure
rm -f "$BUILD"/vx5update_*.deb
(cd "$BUILD" && cpack -G DEB)
DEB=$(ls "$BUILD"/vx5update_*.deb)
lintian --fail-on error --info "$DEB"
echo "Package: $PWD/$DEB"
