#!/usr/bin/env bash
# Runs one automation client script (VBScript or JScript) with Wine's cscript against the registered
# class, compares its output with <script>.expected, and checks the call log it leaves.
#   cscript_test.sh <script>
set -uo pipefail
source "$SOURCE_DIR/tests/common/cscript.sh"

script=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

varmo=$(varmo_dir)
mkdir -p "$varmo"
rm -f "$varmo/Ravelink.LOG.TXT"

out=$(run_script "$script") && rc=0 || rc=$?
[ "$rc" = 7 ] || { printf '%s\n' "$out" >&2; fail "script ended with code $rc, not 7"; }
diff -u "$script.expected" <(printf '%s\n' "$out") || fail "script output differs"

# The call log, time stamps replaced: "<D><T> == " with the date, "<T> == " without.
log=$(LC_ALL=C sed -E \
  -e 's#[0-9]{2}/[0-9]{2}/[0-9]{4}  [0-9]{2}:[0-9]{2}:[0-9]{2}:( {2}[0-9]| [1-9][0-9]|[1-9][0-9]{2}) == #<D><T> == #g' \
  -e 's#[0-9]{2}:[0-9]{2}:[0-9]{2}:( {2}[0-9]| [1-9][0-9]|[1-9][0-9]{2}) == #<T> == #g' \
  "$varmo/Ravelink.LOG.TXT" | tr -d '\r')
count() { printf '%s\n' "$log" | grep -c -F -- "$1"; }
countLines() { printf '%s\n' "$log" | grep -c -x -F -- "$1"; }

[ "$(printf '%s\n' "$log" | head -n 1 | cut -c 1-10)" = "<D><T> == " ] || fail "the first record carries no date"
[ "$(count '<D>')" = 1 ] || fail "the date stands on more than the first record"
[ "$(count '<T> == COM: ======== SAT ========')" = 1 ] || fail "the library was not loaded exactly once"
# versao, tipo, three functions, two at once, one after the refusal.
[ "$(count '<T> == ************** ObterSenhaRavelink_dll ()  retorno=2,1,0,0')" = 8 ] || fail "method records"
[ "$(count '<T> == COM: Ravelink - Invoke() -> DispInvoke() SUCESSO! ')" = 8 ] || fail "successful Invoke records"
[ "$(count '<T> == COM: FACTORY - acesso negado porque apenas uma vez')" = 1 ] || fail "refusals of the class object"
[ "$(count '<T> == COM: FACTORY - CreateInstance - criando instancia - criando objeto Ravelink-COM')" = 7 ] ||
  fail "objects made"
[ "$(count 'Release sendo efetuado - deletando Ravelink')" = 7 ] || fail "objects deleted"
[ "$(countLines '<T> == loadMyTypeInfo() ')" = 1 ] || fail "type information loaded more than once"
[ "$(count 'OCUPADA')" = 0 ] || fail "an object refused its client"
# The process ends with the detach, which releases the type information that GetIDsOfNames loaded.
printf '%s\n' "$log" | grep -A2 -F '<T> == COM: chamada para desativar DLL - DLL_PROCESS_DETACH' |
  diff -u <(printf '%s\n' '<T> == COM: chamada para desativar DLL - DLL_PROCESS_DETACH' '<T> == COM: Release' \
    '<T> == COM: Release again') - || fail "detach records"
echo "ok: $(basename "$script")"
