#!/usr/bin/env bash
# scripts/main.sh, the first command a newcomer runs, on this build tree (its build step finds the
# tree built): a signed sale from the stand-in's first state, whatever an earlier run left in its
# memory and whatever prefix WINEPREFIX names; a refused sale and a missing sale file end it with the
# sample's exit code and no receipt line.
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

# main_sh ARGS...: runs scripts/main.sh with the caller's WINEPREFIX elsewhere; output in $out, exit
# code in $rc.
main_sh() {
  (cd "$SOURCE_DIR" && WINEPREFIX="$elsewhere" timeout 600 scripts/main.sh "$@") >"$work/out" 2>&1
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

printf '<venda>sem CF-e</venda>' >"$work/recusada.xml"
for case in "refused 3 $work/recusada.xml" "missing 2 $work/nao-existe.xml"; do
  read -r name code file <<<"$case"
  echo "== a $name sale"
  main_sh "$file"
  [ "$rc" = "$code" ] || fail "$name sale: exit code $rc, not $code"
  grep -q '^Receipt' <<<"$out" && fail "$name sale: a receipt line"
  grep -qF "The sample sale failed (exit code $code)" <<<"$out" || fail "$name sale: the failure not said"
done
[ -e "$elsewhere" ] && fail "the caller's WINEPREFIX was used"

# The next tests find the device as their fixture left it: with a fresh memory.
bash "$SOURCE_DIR/tests/sat/install_device.sh" "$BUILD_DIR/standins/dravlib/Dravlib.dll" "$BIN_DIR" "$WINEPREFIX"
[ "$failures" = 0 ] || exit 1
rm -rf "$work"
echo "all checks passed"
