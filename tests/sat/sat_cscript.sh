#!/usr/bin/env bash
# EnviarDadosVenda through Wine's cscript: the sample sale on the stand-in device, a sale as text and
# as a Latin-1 file with a chosen reply (reply, document and result files byte for byte, the masked
# call line), and an oversize activation code, which VBScript sees as a run-time error.
set -euo pipefail
source "$SOURCE_DIR/tests/common/cscript.sh"
SCRIPT_DIR=$(dirname "$(readlink -f "$0")")
varmo=$(varmo_dir)
device="$varmo/dravlib"
work="$BUILD_DIR/tests/sat/cscript"
rm -rf "$work" && mkdir -p "$work" "$device"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# same FILE TEXT: FILE holds exactly TEXT (printf %b escapes).
same() {
  printf '%b' "$2" >"$work/expected"
  cmp -s "$1" "$work/expected" || { echo "--- $1:" >&2; od -c "$1" | head -20 >&2; return 1; }
}
# contains FILE TEXT: TEXT (printf %b escapes) occurs in FILE byte for byte.
contains() {
  local expected
  expected=$(printf '%b' "$2"; printf x)
  EXPECTED=${expected%x} perl -0777 -ne 'exit(index($_, $ENV{EXPECTED}) >= 0 ? 0 : 1)' "$1"
}
normalized_log() {
  perl -0777 -pe 's/(?:\d\d\/\d\d\/\d{4}  )?\d\d:\d\d:\d\d:[ \d]{2}\d == /<T> == /g' "$varmo/Ravelink.LOG.TXT"
}
# The sale the stand-in received last (fourth zero-ended part of its call file).
received_sale() {
  perl -0777 -ne 'my @p = split /\0/, $_, -1; print $p[3]' "$device/chamada.txt"
}
# run_case ARGS...: runs sat_venda.vbs; fails unless it reached its last line.
run_case() {
  local out
  out=$(timeout 60 "$WINE_RUN" cscript.exe //nologo "$(winpath "$SCRIPT_DIR/sat_venda.vbs")" "$@" 2>/dev/null |
        tr -d '\r') || true
  printf '%s\n' "$out"
  [ "$(printf '%s\n' "$out" | tail -n 1)" = SENTINEL ]
}
fresh() {
  rm -f "$varmo/Ravelink.LOG.TXT" "$varmo/RETORNO.TXT" "$varmo/CFe.xml" "$device"/{resposta,chamada,resultado,codigo}.txt  # codigo: the default activation code
}

echo "== the sample sale"
fresh
out=$(timeout 60 "$WINE_RUN" cscript.exe //nologo "$(winpath "$SOURCE_DIR/samples/venda.vbs")" 2>/dev/null |
      tr -d '\r' | iconv -f CP437 -t UTF-8)
printf '%s\n' "$out"
grep -q '^Resposta do SAT: [0-9]*|06000|0000|Emitido com sucesso + conteúdo notas\.||||' <<<"$out" ||
  fail "sample: no accepted sale"
grep -qF 'c:\VARMO\CFe.xml' <<<"$out" || fail "sample: receipt not named"
tail -c 6 "$varmo/CFe.xml" | grep -q '</CFe>' || fail "sample: CFe.xml does not end in </CFe>"
grep -q '<xProd>Pão de queijo</xProd>' "$varmo/CFe.xml" || fail "sample: the item's accent did not reach the receipt"
received_sale | cmp -s - "$SOURCE_DIR/samples/venda.xml" || fail "sample: the device did not get the sale file"
normalized_log >"$work/log"
grep -q 'Arg1=[0-9]*, Arg2=\*\*\*\*\*\*\*\*, ' "$work/log" || fail "sample: activation code not masked"
grep -q 12345678 "$work/log" && fail "sample: activation code in the call log"

doc='<CFe><infCFe Id="CFe3524"><xProd>Feij\xc3\xa3o</xProd></infCFe><Signature>c2ln</Signature></CFe>'
doc64=$(printf '%b' "$doc<depois/>" | base64 -w0)
head='|06000|0000|Emitido com sucesso + conte\xc3\xbado notas.|||'
tail='|20240305090507|CFe35240311111111111111599000012340000011234567|9.90||UVI='

echo "== a sale as text"
fresh
printf '%b' "41$head$doc64$tail" >"$device/resposta.txt"
run_case texto >"$work/out" || fail "text: script did not finish"
grep -qx 'erro=0' "$work/out" || fail "text: $(cat "$work/out")"
same "$varmo/RETORNO.TXT" "41$head$doc64$tail" || fail "text: RETORNO.TXT"
same "$varmo/CFe.xml" "$doc" || fail "text: CFe.xml"
result='41|06000|0000|Emitido com sucesso + conte\xfado notas.||||20240305090507|CFe35240311111111111111599000012340000011234567|9.90||UVI='
same "$device/resultado.txt" "$result" || fail "text: result"
received_sale | cmp -s - <(printf '%b' '<CFe><infCFe><xProd>Feij\xc3\xa3o</xProd></infCFe></CFe>') ||
  fail "text: the device did not get UTF-8"
normalized_log >"$work/log"
contains "$work/log" "\r\n<T> == ************** EnviarDadosVenda (Arg1=41, Arg2=********, \r\nArg3=<CFe><infCFe><xProd>Feij\xe3o</xProd></infCFe></CFe>)  \r\n       retorno=$result\r\n\r\n" ||
  fail "text: call line"

echo "== a Latin-1 sale file"
fresh
printf '%b' '<CFe><infCFe><xProd>A\xe7\xfacar</xProd></infCFe></CFe>' >"$work/venda.xml"
printf '%b' "42$head$doc64$tail" >"$device/resposta.txt"
run_case arquivo "$(winpath "$work/venda.xml")" >"$work/out" ||
  fail "file: script did not finish"
grep -qx 'erro=0' "$work/out" || fail "file: $(cat "$work/out")"
received_sale | cmp -s - <(printf '%b' '<CFe><infCFe><xProd>A\xc3\xa7\xc3\xbacar</xProd></infCFe></CFe>') ||
  fail "file: the device did not get UTF-8"
same "$varmo/CFe.xml" "$doc" || fail "file: CFe.xml"
normalized_log >"$work/log"
contains "$work/log" "<T> == EnviarDadosVenda - Path - Arg3 = $(winpath "$work/venda.xml" | sed 's/\\/\\\\/g')\r\n<T> == Lido venda do arquivo\r\n" ||
  fail "file: path lines"

echo "== an activation code too long for its buffer"
fresh
printf '%b' "43$head$doc64$tail" >"$device/resposta.txt"
printf 'OLD' >"$varmo/RETORNO.TXT"
run_case grande >"$work/out" || fail "oversize: script did not finish"
grep -qx 'erro=-2147467259' "$work/out" || fail "oversize: VBScript saw $(cat "$work/out")"
same "$device/resultado.txt" 'nada' || fail "oversize: a result was set"
[ -e "$device/chamada.txt" ] && fail "oversize: the device was called"
[ -e "$varmo/RETORNO.TXT" ] && fail "oversize: the old reply file stays"
normalized_log >"$work/log"
contains "$work/log" "<T> == EnviarDadosVenda - erro convers\xe3o UnicodeToAnsi Arg2\r\n" || fail "oversize: no line"
grep -qF '************** EnviarDadosVenda' "$work/log" && fail "oversize: a call line was written"

rm -f "$device/resposta.txt"
[ "$failures" = 0 ] || exit 1
rm -rf "$work"
echo "all cscript cases passed"
