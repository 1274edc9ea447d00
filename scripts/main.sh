#!/usr/bin/env bash
# Sets up this machine, builds the deliverables, registers "Ravelink.dll.object" in the project's
# Wine prefix and runs the sample client against it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
build=$(cd "${BUILD_DIR:-build}" && pwd -P)
prefix=$build/wineprefix
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true' EXIT

run="$build/wine-run.sh"
"$run" "$build/bin/ravreg.exe" "$build/bin/Ravelink.dll"

echo "== ObterSenhaRavelink_dll =="
"$run" cscript.exe //nologo "Z:$(readlink -f samples/versao.vbs | tr / '\\')"

# The SAT device: the stand-in SAT library (built with the tests) beside Ravelink.dll.
cp "$build/standins/dravlib/Dravlib.dll" "$build/bin/Dravlib.dll"

echo "== Sample sale (samples/venda.vbs with samples/venda.xml) =="
# cscript writes in the OEM code page (437 in this prefix).
"$run" cscript.exe //nologo "Z:$(readlink -f samples/venda.vbs | tr / '\\')" | iconv -f CP437 -t UTF-8

varmo=$(find "$prefix/drive_c" -maxdepth 1 -iname varmo -print -quit)
echo "Receipt (CF-e): c:\\VARMO\\CFe.xml = $varmo/CFe.xml"
echo "Raw reply:      c:\\VARMO\\RETORNO.TXT = $varmo/RETORNO.TXT"
echo "Call log:       c:\\VARMO\\Ravelink.LOG.TXT = $varmo/Ravelink.LOG.TXT"
