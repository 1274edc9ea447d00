#!/usr/bin/env bash
# Places the stand-in SAT library beside Ravelink.dll and gives the device a fresh memory.
#   install_device.sh <stand-in Dravlib.dll> <folder of Ravelink.dll> <Wine prefix>
set -euo pipefail
cp "$1" "$2/Dravlib.dll"
for d in "$3"/drive_c/*; do
  case "${d##*/}" in [Vv][Aa][Rr][Mm][Oo]) rm -rf "$d/dravlib" ;; esac
done
