#!/usr/bin/env bash
# Builds the Object Pascal client with Free Pascal, cross-compiling for win64.
#
#   build_pascal.sh units <units folder>
#     Compiles the win64 units that a COM client needs (the RTL, variants, comobj and activex with
#     what they use, the type library importer and stdole2) from the installed Free Pascal sources.
#     Debian ships no win64 units and no Makefiles in its source tree, so the units are compiled one
#     by one with the native compiler, in the order in which they need each other.
#
#   build_pascal.sh client <units folder> <Ravelink.tlb> <output folder> <wine-run.sh>
#     Builds the type library importer, imports Ravelink.tlb into a Pascal unit (the importer runs
#     under Wine) and compiles cliente.pas against it into <output folder>/cliente.exe.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fpc=${PPCX64:-ppcx64}
command -v "$fpc" >/dev/null || { echo "Free Pascal compiler $fpc not found (package fp-compiler)" >&2; exit 1; }
version=$("$fpc" -iV)
src=${FPCSRC:-/usr/share/fpcsrc/$version}
[ -f "$src/rtl/win64/system.pp" ] || { echo "Free Pascal sources not found in $src (package fpc-source)" >&2; exit 1; }

winpath() {
  local p
  p=$(readlink -f "$1")
  printf 'Z:%s' "${p//\//\\}"
}

client() {
  local units=$1 tlb=$2 out=$3 wine_run=$4 name
  [ -f "$units/comobj.ppu" ] || { echo "no win64 units in $units" >&2; exit 1; }
  mkdir -p "$out/gen"
  rm -f "$out/cliente.exe" "$out/gen/"*.pas
  local flags=(-Twin64 -Px86_64 -n -O1 -vw "-Fu$units" "-Fu$out/gen" "-FU$out/gen")
  "$fpc" "${flags[@]}" "-FE$out/gen" "$here/importtl.pas" >"$out/gen/importtl.log" 2>&1 ||
    { cat "$out/gen/importtl.log" >&2; echo "failed to compile importtl.pas" >&2; exit 1; }
  # The importer's standard output goes to a file: a pipe would be held open by a prefix it starts.
  "$wine_run" "$(winpath "$out/gen/importtl.exe")" "$(winpath "$tlb")" "$(winpath "$out/gen")" \
    </dev/null >"$out/gen/import.out" 2>"$out/gen/import.err" ||
    { cat "$out/gen/import.out" "$out/gen/import.err" >&2; echo "type library import failed" >&2; exit 1; }
  name=$(tr -d '\r\n' <"$out/gen/import.out")
  [ "$name" = RavelinkLib_1_0_TLB ] && [ -f "$out/gen/$name.pas" ] ||
    { echo "the type library was imported as unit '$name', not RavelinkLib_1_0_TLB" >&2; exit 1; }
  "$fpc" "${flags[@]}" "-FE$out" "$here/cliente.pas" >"$out/gen/cliente.log" 2>&1 ||
    { cat "$out/gen/cliente.log" >&2; echo "failed to compile cliente.pas" >&2; exit 1; }
}

case ${1:-} in
  units) [ $# = 2 ] || { echo "usage: $0 units <units folder>" >&2; exit 2; }; out=$2 ;;
  client) [ $# = 5 ] || { echo "usage: $0 client <units> <tlb> <output folder> <wine-run.sh>" >&2; exit 2; }
          client "$2" "$3" "$4" "$5"; exit 0 ;;
  *) echo "usage: $0 units|client ..." >&2; exit 2 ;;
esac

rm -rf "$out.tmp" && mkdir -p "$out.tmp"
base=(-Twin64 -Px86_64 -n -O1 -v0 -Sg "-FU$out.tmp" "-Fu$out.tmp")
rtl="$src/rtl"
rtlpaths=()
for d in inc x86_64 win objpas objpas/sysutils objpas/classes win/wininc win64; do
  rtlpaths+=("-Fi$rtl/$d" "-Fu$rtl/$d")
done
pkg="$src/packages"
pkgpaths=()
for d in rtl-objpas/src/inc rtl-objpas/src/win rtl-objpas/src/common winunits-base/src fcl-base/src \
         fcl-registry/src fcl-xml/src rtl-extra/src/inc rtl-extra/src/win; do
  pkgpaths+=("-Fi$pkg/$d" "-Fu$pkg/$d")
done

unit() {  # unit <folder> <source> [options]
  local dir=$1 file=$2
  shift 2
  (cd "$dir" && "$fpc" "${base[@]}" "${rtlpaths[@]}" "$@" "$file") >"$out.tmp/last.log" 2>&1 ||
    { cat "$out.tmp/last.log" >&2; echo "failed to compile $dir/$file" >&2; exit 1; }
}

unit "$rtl/win64" system.pp -Us
unit "$rtl/win64" ../inc/uuchar.pp
unit "$rtl/win64" ../objpas/objpas.pp
unit "$rtl/win64" buildrtl.pp
unit "$pkg/rtl-objpas/src" win/varutils.pp "${pkgpaths[@]}"
unit "$pkg/rtl-objpas/src" inc/variants.pp "${pkgpaths[@]}"
unit "$pkg/winunits-base/src" activex.pp "${pkgpaths[@]}"
unit "$pkg/winunits-base/src" comobj.pp "${pkgpaths[@]}"
unit "$pkg/winunits-base/src" typelib.pas "${pkgpaths[@]}"
unit "$pkg/winunits-base/src" stdole2.pas "${pkgpaths[@]}"

rm -f "$out.tmp/last.log"
rm -rf "$out" && mv "$out.tmp" "$out"
