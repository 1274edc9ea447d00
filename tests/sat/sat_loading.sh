#!/usr/bin/env bash
# Where the SAT library is looked for, and the fatal ends when it or one of its functions is missing.
# Each case lays out its own folders: a copy of Ravelink.dll, the host program in another folder, and
# a folder that the host appends to PATH; the host creates the object through the library's class
# factory and calls ConsultarSAT through IDispatch.
#   sat_loading.sh <stand-in Dravlib.dll> <stand-in without TrocarCodigoDeAtivacao>
set -euo pipefail
source "$SOURCE_DIR/tests/common/cscript.sh"
device=$1
incomplete=$2
scratch="$BUILD_DIR/tests/sat/loading"
varmo=$(varmo_dir)
mkdir -p "$varmo"
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The call log with its time stamps replaced by "<T> == ".
normalized_log() {
  perl -0777 -pe 's/(?:\d\d\/\d\d\/\d{4}  )?\d\d:\d\d:\d\d:[ \d]{2}\d == /<T> == /g' "$varmo/Ravelink.LOG.TXT"
}

# contains FILE TEXT: TEXT (printf %b escapes) occurs in FILE byte for byte.
contains() {
  local expected
  expected=$(printf '%b' "$2"; printf x)
  EXPECTED=${expected%x} perl -0777 -ne 'exit(index($_, $ENV{EXPECTED}) >= 0 ? 0 : 1)' "$1"
}

# layout LIB_DRAVLIB HOST_DRAVLIB PATH_DRAVLIB: a stand-in (or nothing) in each of the three folders.
layout() {
  rm -rf "$scratch"
  mkdir -p "$scratch/lib" "$scratch/host" "$scratch/path"
  cp "$BIN_DIR/Ravelink.dll" "$scratch/lib/"
  cp "$BIN_DIR/sathost.exe" "$scratch/host/"
  [ -z "$1" ] || cp "$1" "$scratch/lib/Dravlib.dll"
  [ -z "$2" ] || cp "$2" "$scratch/host/Dravlib.dll"
  [ -z "$3" ] || cp "$3" "$scratch/path/Dravlib.dll"
  rm -f "$varmo/Ravelink.LOG.TXT"
  rm -rf "$varmo/dravlib"
}

# Runs the host; stdout to $scratch/out, stderr (the relay trace) to $scratch/err; sets rc.
run_host() {
  rc=0
  WINEDEBUG=-all,+relay timeout 60 "$WINE_RUN" "$scratch/host/sathost.exe" --path "$(winpath "$scratch/path")" \
    "$(winpath "$scratch/lib/Ravelink.dll")" ConsultarSAT 1 >"$scratch/out" 2>"$scratch/err" || rc=$?
  normalized_log >"$scratch/log"
}

# Message boxes show their text in the relay trace; they return at once without a display.
"$WINE_RUN" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d 'user32.MessageBoxA;kernel32.ExitProcess' /f \
  >/dev/null 2>&1

mkdir -p "$scratch/lib" "$scratch/host"
lib=$(winpath "$scratch/lib")
host=$(winpath "$scratch/host")
start='\r\n<T> == Tenta carregar Dravlib.DLL\r\n'
call='\r\n<T> == ************** ConsultarSAT (Arg1=1 )  retorno=1|08000|SAT em opera\xe7\xe3o|0000|\r\n\r\n'

echo "== beside the automation library"
layout "$device" "" ""
run_host
[ "$rc" = 3 ] && grep -q '^hr=0x00000000' "$scratch/out" || fail "beside the library: rc=$rc $(cat "$scratch/out")"
contains "$scratch/log" "$start<T> == ${lib//\\/\\\\}\\\\Dravlib.dll\r\n$call" || fail "beside the library: records"
[ "$(grep -c 'PATH ALTERADA = .*;'"${lib//\\/\\\\}"$'\r' "$scratch/log")" = 2 ] || fail "PATH not extended twice"

echo "== beside the host program"
layout "" "$device" ""
run_host
[ "$rc" = 3 ] && grep -q '^hr=0x00000000' "$scratch/out" || fail "beside the host: rc=$rc $(cat "$scratch/out")"
contains "$scratch/log" \
  "$start<T> == ${lib//\\/\\\\}\\\\Dravlib.dll\r\n<T> == ${host//\\/\\\\}\\\\Dravlib.dll\r\n\r\n<T> == $call" ||
  fail "beside the host: records"

echo "== by name through PATH"
layout "" "" "$device"
run_host
[ "$rc" = 3 ] && grep -q '^hr=0x00000000' "$scratch/out" || fail "through PATH: rc=$rc $(cat "$scratch/out")"
contains "$scratch/log" \
  "$start<T> == ${lib//\\/\\\\}\\\\Dravlib.dll\r\n<T> == ${host//\\/\\\\}\\\\Dravlib.dll\r\n\r\n<T> == <T> == Dravlib.dll\r\n$call" ||
  fail "through PATH: records"

# check_fatal WHAT TEXT-AND-CAPTION: the host showed the message box (relay trace, as a regular
# expression) and ended with exit code 1, a failure that a launcher or watchdog can see, before the
# call returned or wrote its call line.
check_fatal() {
  [ "$rc" = 1 ] || fail "$1: exit code $rc"
  if grep -q '^hr=' "$scratch/out"; then fail "$1: the call returned"; fi
  grep -aF 'user32.MessageBoxA(' "$scratch/err" | grep -qE "$2" ||
    fail "$1: no message box: $(grep -a MessageBoxA "$scratch/err")"
  grep -aqF 'ExitProcess(00000001)' "$scratch/err" || fail "$1: no ExitProcess(1)"
  if grep -qF '************** ConsultarSAT' "$scratch/log"; then fail "$1: a call line was written"; fi
}

echo "== no SAT library anywhere"
layout "" "" ""
run_host
check_fatal "missing library" '"N\\xe3o foi poss\\xedvel encontrar o arquivo lib Dravlib\.dll\\nO programa ser\\xe1 encerrado\.",[0-9a-f]+ "Erro no sistema",00000010\)'

echo "== a SAT library without TrocarCodigoDeAtivacao"
layout "$incomplete" "" ""
run_host
check_fatal "missing function" '"N\\xe3o foi poss\\xedvel encontrar a fun\\xe7\\xe3o TrocarCodigoDeAtivacao\.\\nO programa ser\\xe1 encerrado\.",[0-9a-f]+ "Erro carregamento da biblioteca lib Dravlib",00000010\)'

[ "$failures" != 0 ] || rm -rf "$scratch"
[ "$failures" = 0 ] || exit 1
echo "all loading cases passed"
