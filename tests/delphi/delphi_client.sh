#!/usr/bin/env bash
# Runs the Object Pascal client (cliente.exe) under Wine against the registered class, with the
# stand-in SAT library (fixture sat_device) and the printer stand-in beside Ravelink.dll; checks the
# client's own verdicts, then what reached the device, the printer and the call log.
#   delphi_client.sh <cliente.exe>
# A client that was not built is a failure, not a skip: the setup script installs Free Pascal.
set -uo pipefail
source "$SOURCE_DIR/tests/common/cscript.sh"

client=$1
varmo=$(varmo_dir)
work="$BUILD_DIR/tests/delphi/run"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if [ ! -f "$client" ]; then
  echo "FAIL: the Object Pascal client $client was not built; install fp-compiler and fpc-source" \
       "(scripts/setup.sh) and build again" >&2
  exit 1
fi

cleanup() { rm -f "$BIN_DIR/Pelmo.DLL"; }
trap cleanup EXIT
rm -rf "$work" && mkdir -p "$work" "$varmo"
rm -f "$varmo/Ravelink.LOG.TXT" "$varmo/RETORNO.TXT" "$varmo/CFe.xml" "$varmo/pelmo-journal.txt" \
      "$varmo/pelmo-standin.ini" "$varmo/dravlib/resposta.txt" "$varmo/dravlib/codigo.txt"  # default code
cp "$BIN_DIR/standins/pelmo/Pelmo.DLL" "$BIN_DIR/Pelmo.DLL"

# Output to a file, not a pipe (see the notes on prefixes that start background programs).
(cd "$work" && timeout 120 "$WINE_RUN" "$(winpath "$client")" </dev/null >"$work/out.txt" 2>"$work/err.txt")
rc=$?
tr -d '\r' <"$work/out.txt" >"$work/out"
cat "$work/out"
[ "$(tail -n 1 "$work/out")" = SENTINEL ] || { cat "$work/err.txt" >&2; fail "the client did not reach its end"; }
[ "$rc" = 0 ] || fail "the client ended with code $rc ($(grep -c '^FAIL' "$work/out") failed checks)"
grep -q '^ok   early: R as IRavelink after another cast$' "$work/out" || fail "the casts were not all run"

# The accented sale reached the device as UTF-8 and came back in the signed receipt.
grep -q '<xProd>Pão de queijo</xProd>' "$varmo/CFe.xml" 2>/dev/null || fail "CFe.xml lacks the accented item"
# The printer got the accented text in the ANSI code page.
expected=$(printf 'Pelmo_iImprimirTexto("Obrigado pela prefer\xeancia, volte sempre! A\xe7\xe3o n\xba 1", 50)')
grep -qxF "$expected" <(tr -d '\r' <"$varmo/pelmo-journal.txt" 2>/dev/null) ||
  fail "the printer did not get the accented text: $(cat "$varmo/pelmo-journal.txt" 2>/dev/null)"

log="$varmo/Ravelink.LOG.TXT"
count() { grep -c -a -F -- "$1" "$log"; }
[ "$(count 'OCUPADA')" = 0 ] || fail "the object refused one of its own interfaces"
[ "$(count 'COM: FACTORY - acesso negado porque apenas uma vez')" = 1 ] ||
  fail "the third object was not refused by the class factory exactly once"
[ "$(count 'EnviarDadosVenda (Arg1=32, Arg2=********, ')" = 1 ] || fail "no masked call line of the late-bound sale"
[ "$(count "$(printf 'Arg3=<CFe><infCFe versaoDadosEnt="0.08"><det nItem="1"><prod><xProd>P\xe3o de queijo')")" = 2 ] ||
  fail "the sale's call lines do not carry the accented item"
[ "$(count 'Release sendo efetuado - deletando Ravelink')" = "$(count 'criando objeto Ravelink-COM')" ] ||
  fail "an object was not deleted"

[ "$failures" = 0 ] || exit 1
echo "ok: the Object Pascal client"
