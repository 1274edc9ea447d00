#!/usr/bin/env bash
# The sample clients of samples/ as the README runs them: each prints the library's version and the
# SAT's reply to ConsultarSAT; the sample sale tells a signed sale from a refused one and from a
# missing sale file by its exit code; every sample names the class and ends with a non-zero code when
# the class is not registered.
set -uo pipefail
source "$SOURCE_DIR/tests/common/cscript.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work="$BUILD_DIR/tests/samples/clients"
rm -rf "$work" && mkdir -p "$work"
device="$(varmo_dir)/dravlib"

version=$(sed -n 's/.*VALUE "ProductVersion", *"\([^"]*\)".*/\1/p' "$SOURCE_DIR/automation/Ravelink.rc" | tr -d ' ' | head -n 1)
expected="Ravelink $version
ConsultarSAT: 47|08000|SAT em operação|0000|"

# sample NAME ARGS...: runs samples/NAME (consulta.exe from the build) and leaves its output, decoded
# to UTF-8 without CRs, in $out and its exit code in $rc.
sample() {
  local name=$1
  shift
  if [ "$name" = consulta.exe ]; then
    out=$(timeout 60 "$WINE_RUN" "$BIN_DIR/consulta.exe" "$@" 2>&1 | tr -d '\r')
  else
    # cscript writes in the console's OEM code page (437 in this prefix), which has no 'ã'.
    out=$(timeout 60 "$WINE_RUN" cscript.exe //nologo "$(winpath "$SOURCE_DIR/samples/$name")" "$@" 2>/dev/null |
          iconv -f CP437 -t UTF-8 | tr -d '\r')
  fi
  rc=${PIPESTATUS[0]}
  printf '%s\n(exit code %s)\n' "$out" "$rc"
}

echo "== consulta.exe (C++, late bound)"
sample consulta.exe 47
[ "$out" = "$expected" ] && [ "$rc" = 0 ] || fail "consulta.exe printed something else than: $expected"

echo "== consulta.js (JScript)"
sample consulta.js 47
[ "$(head -n 1 <<<"$out")" = "Ravelink $version" ] || fail "consulta.js: no version line"
grep -q '^ConsultarSAT: 47|08000|SAT em opera.*|0000|$' <<<"$out" || fail "consulta.js: no reply line"
[ "$rc" = 0 ] || fail "consulta.js: exit code $rc"

echo "== venda.vbs: a signed sale"
sample venda.vbs
grep -q '^Resposta do SAT: [0-9]*|06000|' <<<"$out" && grep -qF 'Cupom fiscal (CF-e) gravado em c:\VARMO\CFe.xml' <<<"$out" ||
  fail "venda.vbs: no signed sale"
[ "$rc" = 0 ] || fail "venda.vbs: a signed sale ended with $rc"

echo "== venda.vbs: a sale the SAT refuses"
printf '<venda>sem CF-e</venda>' >"$work/recusada.xml"
sample venda.vbs "$(winpath "$work/recusada.xml")"
grep -qxF 'Venda recusada pelo SAT (codigo 06010)' <<<"$out" || fail "venda.vbs: the refusal not said"
grep -q 'Cupom fiscal' <<<"$out" && fail "venda.vbs: a receipt named for a refused sale"
[ "$rc" = 3 ] || fail "venda.vbs: a refused sale ended with $rc, not 3"

echo "== venda.vbs: a sale file that does not exist"
rm -f "$device/chamada.txt"
missing=$(winpath "$work")'\nao-existe.xml'
sample venda.vbs "$missing"
grep -qxF "Arquivo da venda nao encontrado: $missing" <<<"$out" || fail "venda.vbs: the missing file not said"
[ "$rc" = 2 ] || fail "venda.vbs: a missing file ended with $rc, not 2"
[ -e "$device/chamada.txt" ] && fail "venda.vbs: the SAT was called without a sale"

echo "== every sample with the class not registered"
"$WINE_RUN" "$BIN_DIR/ravreg.exe" /u >/dev/null || fail "ravreg /u failed"
trap '"$WINE_RUN" "$BIN_DIR/ravreg.exe" "$BIN_DIR/Ravelink.dll" >/dev/null' EXIT
for name in venda.vbs versao.vbs consulta.js consulta.exe; do
  sample "$name"
  grep -q 'Ravelink\.dll\.object.*\(is it registered?\|pode nao estar registrada\.\)$' <<<"$out" ||
    fail "$name: did not say that the class could not be created"
  [ "$rc" = 1 ] || fail "$name: ended with $rc, not 1, without the class"
done

echo "== wine-run.sh keeps to the build tree's prefix whatever WINEPREFIX says"
WINEPREFIX="$work/other-prefix" timeout 60 "$WINE_RUN" cmd.exe /c exit 7 >/dev/null 2>&1
rc=$?
[ "$rc" = 7 ] || fail "wine-run.sh: cmd ended with $rc, not 7"
if [ -e "$work/other-prefix" ]; then
  fail "wine-run.sh: used the caller's prefix"
  WINEPREFIX="$work/other-prefix" wineserver -k >/dev/null 2>&1
fi

[ "$failures" = 0 ] || exit 1
rm -rf "$work"
echo "all checks passed"
