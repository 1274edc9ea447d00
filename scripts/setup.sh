#!/usr/bin/env bash
# Installs every package the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  cmake make g++-mingw-w64-x86-64 mingw-w64-tools binutils-mingw-w64-x86-64
  g++-mingw-w64-i686-posix  # a 32-bit stand-in of the maker's OCX, only read by the tests
  wine wine64 libwine-dev googletest
  xvfb xauth xdotool x11-utils imagemagick iproute2 util-linux
  fp-compiler fpc-source
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
