#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the demo need
# (manual pages, icons and the install test included), and what is missing of
# the packages named after them: the other scripts name what their step needs.
# With --only, just the packages named. apt's lines go to stderr.
#   scripts/install-deps.sh [--only] [PACKAGE...]
set -euo pipefail
ONLY=0
if [ "${1:-}" = "--only" ]; then ONLY=1; shift; fi
PACKAGES=(
  cmake make g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl1-mesa-dev
  fonts-noto-cjk
  xvfb xauth iproute2 util-linux
  help2man librsvg2-bin gzip desktop-file-utils appstream
)
if [ "$ONLY" = 1 ]; then PACKAGES=(); fi
PACKAGES+=("$@")
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >&2
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
