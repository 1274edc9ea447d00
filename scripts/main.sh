#!/usr/bin/env bash
# Sets up this machine, builds the deliverables, registers "Ravelink.dll.object" in the project's
# Wine prefix and runs the sample sale against it.
#   scripts/main.sh [sale file]
# Fails, with the sample's exit code, when the sale was not signed; a sale file that does not exist
# ends it with 2 before anything is set up or called.
set -euo pipefail

# A sale file named relative to the folder the command was started in, as any command takes it.
# A missing one ends the command at once, named as it was given (as the sample names it).
sale=()
if [ $# -gt 0 ]; then
  case $1 in
    /*) sale=("$1") ;;
    *) sale=("$PWD/$1") ;;
  esac
  if [ ! -f "${sale[0]}" ]; then
    echo "Arquivo da venda nao encontrado: $1" >&2
    exit 2
  fi
fi
cd "$(dirname "$0")/.."

scripts/build.sh
build=$(cd "${BUILD_DIR:-build}" && pwd -P)
# The build tree's prefix, whatever the caller's environment names (wine-run.sh keeps to it too).
export WINEPREFIX=$build/wineprefix
trap 'wineserver -k 2>/dev/null || true' EXIT

run="$build/wine-run.sh"
winpath() { printf 'Z:%s' "$(readlink -f "$1" | tr / '\\')"; }
"$run" "$build/bin/ravreg.exe" "$build/bin/Ravelink.dll"

echo "== ObterSenhaRavelink_dll =="
"$run" cscript.exe //nologo "$(winpath samples/versao.vbs)"

# The SAT device: the stand-in SAT library (built with the tests) beside Ravelink.dll, from its first
# state (a reply or an activation code left by a test run must not change the sale).
bash tests/sat/install_device.sh "$build/standins/dravlib/Dravlib.dll" "$build/bin" "$WINEPREFIX"

echo "== Sample sale (samples/venda.vbs with ${1:-samples/venda.xml}) =="
[ $# -eq 0 ] || sale=("$(winpath "${sale[0]}")")
# cscript writes in the OEM code page (437 in this prefix).
status=0
out=$("$run" cscript.exe //nologo "$(winpath samples/venda.vbs)" "${sale[@]}" | iconv -f CP437 -t UTF-8) || status=$?
printf '%s\n' "$out"
if [ "$status" -ne 0 ]; then
  echo "The sample sale failed (exit code $status): no signed receipt." >&2
  exit "$status"
fi
# A script host that meets an error in the script itself may end with 0 and say nothing.
if ! grep -q '^Cupom fiscal (CF-e) gravado em' <<<"$out"; then
  echo "The sample sale ended without a signed receipt." >&2
  exit 1
fi

varmo=$(find "$WINEPREFIX/drive_c" -maxdepth 1 -iname varmo -print -quit)
echo "Receipt (CF-e): c:\\VARMO\\CFe.xml = $varmo/CFe.xml"
echo "Raw reply:      c:\\VARMO\\RETORNO.TXT = $varmo/RETORNO.TXT"
echo "Call log:       c:\\VARMO\\Ravelink.LOG.TXT = $varmo/Ravelink.LOG.TXT"
