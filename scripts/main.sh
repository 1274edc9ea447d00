#!/usr/bin/env bash
# Sets up this machine, builds the deliverables, registers "Ravelink.dll.object" in the project's
# Wine prefix and runs the sample client against it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)"

run="$build/wine-run.sh"
"$run" "$build/bin/ravreg.exe" "$build/bin/Ravelink.dll"

echo "== ObterSenhaRavelink_dll =="
"$run" cscript.exe //nologo "Z:$(readlink -f samples/versao.vbs | tr / '\\')"

prefix="$PWD/$build/wineprefix"
echo "Call log: $prefix/drive_c/varmo/Ravelink.LOG.TXT"
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
