#!/usr/bin/env bash
# The sample clients of samples/ as the README runs them: each prints the library's version and the
# SAT's reply to ConsultarSAT.
set -uo pipefail
source "$SOURCE_DIR/tests/common/cscript.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

version=$(sed -n 's/.*VALUE "ProductVersion", *"\([^"]*\)".*/\1/p' "$SOURCE_DIR/automation/Ravelink.rc" | tr -d ' ' | head -n 1)
expected="Ravelink $version
ConsultarSAT: 47|08000|SAT em operação|0000|"

echo "== consulta.exe (C++, late bound)"
out=$(timeout 60 "$WINE_RUN" "$BIN_DIR/consulta.exe" 47 2>&1 | tr -d '\r')
printf '%s\n' "$out"
[ "$out" = "$expected" ] || fail "consulta.exe printed something else than: $expected"

echo "== consulta.js (JScript)"
# cscript writes in the console's OEM code page (437 in this prefix), which has no 'ã'.
out=$(timeout 60 "$WINE_RUN" cscript.exe //nologo "$(winpath "$SOURCE_DIR/samples/consulta.js")" 47 2>/dev/null |
      iconv -f CP437 -t UTF-8 | tr -d '\r')
printf '%s\n' "$out"
[ "$(head -n 1 <<<"$out")" = "Ravelink $version" ] || fail "consulta.js: no version line"
grep -q '^ConsultarSAT: 47|08000|SAT em opera.*|0000|$' <<<"$out" || fail "consulta.js: no reply line"

[ "$failures" = 0 ] || exit 1
echo "all checks passed"
