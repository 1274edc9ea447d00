#!/usr/bin/env bash
# scripts/main.sh, the first command a newcomer runs, on this build tree (its build step finds the
# tree built): a signed sale from the stand-in's first state, whatever an earlier run left in its
# memory and whatever prefix WINEPREFIX names; a refused sale ends it with the sample's exit code
# and no receipt line; a sale file named relative to the caller's folder is taken from there, and a
# missing one is named as given and ends it with 2 before anything runs.
#   main_command.sh <build type>
set -uo pipefail
source "$SOURCE_DIR/tests/common/cscript.sh"
if [ "$1" != Release ]; then
  echo "SKIP: scripts/main.sh configures its build tree as Release; this one is '$1'"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work="$BUILD_DIR/tests/samples/main"
rm -rf "$work" && mkdir -p "$work"
elsewhere="$work/caller-prefix"

# main_sh ARGS...: runs scripts/main.sh from the folder $from (the top folder unless set) with the
# caller's WINEPREFIX elsewhere; output in $out, exit code in $rc.
main_sh() {
  (cd "${from:-$SOURCE_DIR}" && WINEPREFIX="$elsewhere" timeout 600 "$SOURCE_DIR/scripts/main.sh" "$@") >"$work/out" 2>&1
  rc=$?
  out=$(tr -d '\r' <"$work/out")
  printf '%s\n(exit code %s)\n' "$(tail -n 8 <<<"$out")" "$rc"
}

echo "== a signed sale, with a refusal and another activation code left in the stand-in's memory"
device="$(varmo_dir)/dravlib"
mkdir -p "$device"
printf '1|06010|1999|Recusada por um teste anterior.|||' >"$device/resposta.txt"
printf '87654321' >"$device/codigo.txt"
main_sh
[ "$rc" = 0 ] || fail "signed sale: exit code $rc"
grep -q '^Resposta do SAT: [0-9]*|06000|' <<<"$out" || fail "signed sale: no signed reply"
varmo=$(varmo_dir)
grep -qxF "Receipt (CF-e): c:\\VARMO\\CFe.xml = $varmo/CFe.xml" <<<"$out" || fail "signed sale: no receipt line"
tail -c 6 "$varmo/CFe.xml" 2>/dev/null | grep -q '</CFe>' || fail "signed sale: no receipt in $varmo/CFe.xml"
[ -e "$elsewhere" ] && fail "the caller's WINEPREFIX was used"

echo "== a refused sale"
printf '<venda>sem CF-e</venda>' >"$work/recusada.xml"
main_sh "$work/recusada.xml"
[ "$rc" = 3 ] || fail "refused sale: exit code $rc, not 3"
grep -q '^Receipt' <<<"$out" && fail "refused sale: a receipt line"
grep -qF "The sample sale failed (exit code 3)" <<<"$out" || fail "refused sale: the failure not said"

# A relative sale file is the caller's: the one in the folder main.sh was started from is signed.
echo "== a signed sale named relative to another folder"
caller="$work/caixa"
mkdir -p "$caller"
sed 's|</infCFe>|<!-- venda do caixa --></infCFe>|' "$SOURCE_DIR/samples/venda.xml" >"$caller/minha-venda.xml"
grep -q 'venda do caixa' "$caller/minha-venda.xml" || fail "the caller's sale file has no mark"
from=$caller main_sh minha-venda.xml
[ "$rc" = 0 ] || fail "relative sale file: exit code $rc"
grep -qF "Venda: $(winpath "$caller/minha-venda.xml")" <<<"$out" || fail "relative sale file: not the caller's file sent"
grep -qaF 'venda do caixa' "$device/chamada.txt" || fail "relative sale file: the SAT did not get the caller's sale"
grep -qxF "Receipt (CF-e): c:\\VARMO\\CFe.xml = $varmo/CFe.xml" <<<"$out" || fail "relative sale file: no receipt line"

# A missing sale file, its folder missing too, is named as given; nothing runs, the SAT is not called.
for file in "nao-existe/venda.xml" "$work/nao-existe.xml"; do
  echo "== a missing sale file: $file"
  rm -f "$device/chamada.txt"
  from=$caller main_sh "$file"
  [ "$rc" = 2 ] || fail "missing sale file $file: exit code $rc, not 2"
  [ "$out" = "Arquivo da venda nao encontrado: $file" ] || fail "missing sale file $file: not named as given"
  [ -e "$device/chamada.txt" ] && fail "missing sale file $file: the SAT was called"
done
[ -e "$elsewhere" ] && fail "the caller's WINEPREFIX was used"

# The next tests find the device as their fixture left it: with a fresh memory.
bash "$SOURCE_DIR/tests/sat/install_device.sh" "$BUILD_DIR/standins/dravlib/Dravlib.dll" "$BIN_DIR" "$WINEPREFIX"
[ "$failures" = 0 ] || exit 1
rm -rf "$work"
echo "all checks passed"
