#!/usr/bin/env bash
# REGRavelink.exe through its real window: each scenario runs the registrar under Xvfb in a Wine
# prefix of its own (a copy of a template prefix made by the "prefix" scenario), drives it with
# regdriver.exe from a second process and checks what it shows, the registry, the files and the
# journals of the stand-in OCX and of the stand-in regsvr32.exe. A scenario that passes removes its
# copy of the prefix (one that fails keeps it); "cleanup" removes the template.
#   registrar_test.sh prefix|cleanup|register|copy|checks|ocx|list
# Needs BUILD_DIR, BIN_DIR and SOURCE_DIR (set by ctest).
set -uo pipefail

scenario=$1
root=$BUILD_DIR/registrar-tests
template=$root/template
dir=$root/$scenario

fail() { echo "FAIL: $*" >&2; exit 1; }

export WINEDEBUG=-all LC_ALL=C.UTF-8
unset WINE_KEEP_DISPLAY

if [ "$scenario" = prefix ]; then
  rm -rf "$template" && mkdir -p "$template"
  WINEPREFIX=$template wine wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
  # Xvfb has no window manager: without this, Wine waits about 2 s whenever a managed window hides.
  WINEPREFIX=$template wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 \
    || fail "cannot set the X11 driver's Managed value"
  WINEPREFIX=$template wineserver -w
  exit 0
fi
if [ "$scenario" = cleanup ]; then
  rm -rf "$template"
  exit 0
fi

if [ -z "${REGTEST_INSIDE_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is missing (package xvfb)"; exit 77; }
  command -v xauth >/dev/null || { echo "SKIP: xauth is missing (package xauth), which xvfb-run needs"; exit 77; }
  [ -d "$template/drive_c" ] || fail "no template prefix (the registrar_prefix test makes it)"
  rm -rf "$dir" && mkdir -p "$dir" && cp -a "$template" "$dir/prefix" || fail "cannot copy the prefix"
  # Distinct display numbers per scenario, so that parallel runs do not race for one.
  case $scenario in register) n=310;; copy) n=330;; checks) n=350;; ocx) n=370;; *) n=390;; esac
  REGTEST_INSIDE_XVFB=1 exec xvfb-run --auto-servernum --server-num=$n -s '-screen 0 1024x768x24' \
    bash "$0" "$@"
fi

export WINEPREFIX=$dir/prefix
drive_c=$WINEPREFIX/drive_c
wineserver -p
wine wineboot >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null' EXIT
# The end of a scenario that passed: the prefix stops and its copy goes; the transcripts and the
# screenshot stay.
passed() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  rm -rf "$WINEPREFIX"
  echo "registrar $scenario: ok"
  exit 0
}

C='Ravelink comunica com o SAT VARMO'
idl=$SOURCE_DIR/automation/Ravelink.idl
libid=$(grep -o -i -m1 'uuid([0-9a-f-]*)' "$idl" | sed 's/uuid(\(.*\))/{\1}/' | tr a-f A-F)
clsid=$(grep -B3 'coclass' "$idl" | grep -o -i 'uuid([0-9a-f-]*)' | sed 's/uuid(\(.*\))/{\1}/' | tr a-f A-F)
iid=$(grep -B6 'interface IRavelink :' "$idl" | grep -o -i 'uuid([0-9a-f-]*)' | sed 's/uuid(\(.*\))/{\1}/' | tr a-f A-F)
[ ${#clsid} = 38 ] && [ ${#libid} = 38 ] && [ ${#iid} = 38 ] || fail "cannot read the ids from Ravelink.idl"
classes='HKLM\Software\Classes'

# The registrar and one of the OCX stand-ins (or none) in a folder of its own, C:\reg unless
# reg_folder names another folder under C:\.
reg_folder=reg
install_registrar() {
  rm -rf "${drive_c:?}/$reg_folder" && mkdir -p "$drive_c/$reg_folder" || fail "cannot make C:\\$reg_folder"
  cp "$BIN_DIR/REGRavelink.exe" "$drive_c/$reg_folder/" || fail "no REGRavelink.exe"
  if [ -n "$1" ]; then cp "$BIN_DIR/standins/$1/REGRAVELINK2.OCX" "$drive_c/$reg_folder/" || fail "no OCX $1"; fi
}
# The built library and its type library in a folder of the prefix: place_library <folder under C:\>
place_library() {
  mkdir -p "$drive_c/$1" && cp "$BIN_DIR/Ravelink.dll" "$BIN_DIR/Ravelink.tlb" "$drive_c/$1/" || fail "cannot place the library"
}
start_registrar() {
  wine "C:\\$reg_folder\\REGRavelink.exe" >"$dir/registrar.out" 2>&1 &
  registrar_pid=$!
}
# Waits for the registrar to end and checks its exit code.
registrar_ended() {
  local i rc
  for i in $(seq 100); do kill -0 "$registrar_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$registrar_pid" 2>/dev/null && fail "the registrar did not end"
  wait "$registrar_pid"; rc=$?
  [ "$rc" = 0 ] || fail "the registrar ended with code $rc"
}
# Runs the driver; its transcript goes to standard output (a failure shows as its FAIL line).
drive() {
  timeout 300 wine "$BIN_DIR/regdriver.exe" "$@" 2>>"$dir/driver.err" | tr -d '\r'
}
# expect <what> <transcript>: compares the transcript with the expected one on standard input.
expect() {
  diff -u - <(printf '%s\n' "$2") >&2 || { tail -n 40 "$dir/driver.err" >&2; fail "$1"; }
}
# since <count> <transcript>: the transcript with the first <count> lines of its LIST dropped and
# its LIST line without the count: what the steps added to the list.
since() {
  printf '%s\n' "$2" | awk -v skip="$1" '/^LIST /{print "LIST"; n=0; inlist=1; next} inlist && ++n<=skip {next} {print}'
}
journal() { tr -d '\r' < "$drive_c/$reg_folder/regocx-journal.txt" 2>/dev/null | paste -sd' '; }
present() { wine reg query "$1" >/dev/null 2>&1; }
values() {
  drive "value=$classes\\Ravelink.dll.object=@" "value=$classes\\Ravelink.dll.object\\CLSID=@" \
    "value=$classes\\CLSID\\$clsid=@" "value=$classes\\CLSID\\$clsid\\InprocServer32=@" \
    "value=$classes\\CLSID\\$clsid\\InprocServer32=ThreadingModel" "value=$classes\\CLSID\\$clsid\\ProgID=@" \
    "value=$classes\\TypeLib\\$libid\\1.0\\0\\win64=@"
}
registered_at() {  # <library path> <type library path>
  local v
  v=$(values)
  printf '%s\n' "$v" | grep -q -x -F "VALUE $classes\\CLSID\\$clsid\\InprocServer32|@ = $1 ($((${#1} + 1)) bytes)" \
    && printf '%s\n' "$v" | grep -q -x -F "VALUE $classes\\TypeLib\\$libid\\1.0\\0\\win64|@ = $2 ($((${#2} + 1)) bytes)"
}
nothing_registered() {
  ! present "$classes\\Ravelink.dll.object" || fail "$1: the ProgID key is left"
  ! present "$classes\\CLSID\\$clsid" || fail "$1: the class key is left"
  ! present "$classes\\TypeLib\\$libid" || fail "$1: the type library is left registered"
  ! present "$classes\\Interface\\$iid" || fail "$1: the interface key is left"
  ! present "$classes\\Wow6432Node\\Interface\\$iid" || fail "$1: the 32-bit interface key is left"
}
# The steps of a registration of <path> answered with No at the copy question, up to its last
# line, into the array R.
register_steps() {
  R=(click=1001 "open=$1" "box=$C=no" "box=A V I S O=ok" "box=$C=ok" "waitline=$registered_text")
}

# A registration of <path> answered with No, which succeeds.
register_here() {
  register_steps "$1"
  expect "registration of $1" "$(drive "${R[@]}")" <<EOF
$open_line
$question_line
$warning_line
$success_line
EOF
}

# A registration of C:\lib\Ravelink.dll, answered with No, while <key> is volatile, so that the
# registrar cannot create a lasting subkey under it: the driver's transcript with what the steps
# added to the list, the OCX journal emptied first.
register_under_volatile() {
  : > "$drive_c/reg/regocx-journal.txt"
  local before out
  before=$(drive list | head -n 1 | cut -d' ' -f2)
  out=$(drive "volatile=$1" \
    click=1001 'open=C:\lib\Ravelink.dll' "box=$C=no" "box=A V I S O=ok" "box=$C=ok" "waitline=$failed_text" list)
  since "$before" "$out"
}

registration_lines() {  # <registered path>
  printf '  %s\n' \
    'REGISTRANDO  DLL   OU   ACESSANDO OS SEUS REGISTROS' \
    'OPEN \HKEY_LOCAL_MACHINE\Software\Classes' \
    'OPEN/CREATE ..\Ravelink.dll.object' \
    'SET DESCRIÇÃO =  Ravelink comunica com o SAT VARMO' \
    'OPEN/CREATE ..\CLSID' \
    "SET CLSID = $clsid" \
    'OPEN \HKEY_LOCAL_MACHINE\Software\Classes\CLSID' \
    "OPEN/CREATE ..\\$clsid)" \
    'OPEN/CREATE ..\InprocServer32)' \
    "SET PATH ..\\InprocServer32 = $1" \
    'SET THREAD MODEL ThreadingModel = both' \
    'OPEN/CREATE KEY ..\ProgID' \
    'SET ..\ProgID = Ravelink.dll.object' \
    'Register type lib Ravelink.tlb'
}
removal_lines() {
  printf '  %s\n' \
    'ZERANDO REGISTRO...' \
    'DELETANDO \HKEY_LOCAL_MACHINE\Software\Classes\Ravelink.dll.object\CLSID' \
    'DELETANDO Ravelink.dll.object' \
    "DELETANDO \\HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" \
    "DELETANDO \\HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\$clsid\\ProgID" \
    "DELETANDO \\HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\$clsid" \
    'DELETANDO type library' \
    'ZERAMENTO COMPLETADO!'
}
success_text='REGISTRADO Ravelink.dll COM SUCESSO COMO UM   <C O M>  COMPONENTE.'
registered_text='D L L      R E G I S T R A D A !'
dialog_line='DIALOG VARMO-Instalador 32 BITS <XP> biblioteca Ravelink versão: 1, 0, 0, 0'
open_line='OPEN Registrar Ravelink.dll/tlb | Ravelink.dll'
save_line='SAVE C O P I A R  Ravelink.dll/tlb  para... | Ravelink.dll'
question_line="BOX $C [yes,no,cancel] question | Deseja copiar a biblioteca para o diretório do aplicativo?"
warning_line='BOX A V I S O [ok] warning | A biblioteca Dravlib.dll e suas dependèncias devem ser copiadas para a mesma pasta da lib Ravelink.'
success_line="BOX $C [ok] none | $success_text"
removed_line="BOX $C [ok] warning | Removido o registro da biblioteca   Ravelink.dll   como um   <C O M>  componente."
failed_text='REGISTRO DE Ravelink.dll FALHOU COMO UM  <C O M>  COMPONENTE.'
failed_line="BOX $C [ok] warning | $failed_text"

case $scenario in
register)
  install_registrar regocx
  place_library lib
  start_registrar
  # The dialog, a registration of a library left where it is, and what the dialog shows afterwards.
  # Dialog 107, icon 101 and the version block as stored in the program. Styles: the dialog
  # WS_POPUP|WS_CAPTION|WS_SYSMENU|WS_MINIMIZEBOX|DS_SETFONT|DS_SYSMODAL, WS_EX_CLIENTEDGE; every
  # control WS_CHILD|WS_VISIBLE and: BS_DEFPUSHBUTTON|WS_GROUP|WS_TABSTOP with
  # WS_EX_CLIENTEDGE|WS_EX_DLGMODALFRAME; BS_FLAT|WS_TABSTOP; SS_CENTER|WS_GROUP; SS_LEFT|WS_GROUP;
  # WS_BORDER|WS_VSCROLL|WS_HSCROLL|WS_TABSTOP|LBS_NOINTEGRALHEIGHT|LBS_MULTIPLESEL with
  # WS_EX_CLIENTEDGE|WS_EX_DLGMODALFRAME.
  blanks='              '
  expect "resources" "$(drive 'resources=C:\reg\REGRavelink.exe')" <<EOF
DIALOG style=0x80CA0042 exstyle=0x00000200 at 0,0 size 305x208 menu='' class=''
CAPTION 'VARMO:-  INSTALADOR 32 bits <XP>  BIBLIOTECA     R a v e l i n k     VERSÃO$blanks'
FONT 14 'Lucida Console' weight 0 italic 0 charset 1
CONTROL 1001 BUTTON 'Registrar a DLL' 92,14,124,19 style=0x50030001 exstyle=0x00000201
CONTROL 1003 BUTTON 'Zerar  Registro' 114,51,80,14 style=0x50018000 exstyle=0x00000000
CONTROL 1002 STATIC 'DLL ainda não lida.' 152,193,95,8 style=0x50020001 exstyle=0x00000000
CONTROL -1 STATIC 'Nova versão:' 90,194,51,8 style=0x50020000 exstyle=0x00000000
CONTROL 1007 LISTBOX '' 6,83,284,100 style=0x50B10108 exstyle=0x00000201
ICON 101 32x32 16 colours 4 bits
VERSION file 1.0.0.0 product 1.0.0.0
TRANSLATION 0416 1200
STRING ProductVersion '1, 0, 0, 0'
STRING FileVersion '1, 0, 0, 0'
STRING ProductName 'REGRavelink 32 bits <XP>'
STRING FileDescription 'Instalador 32 bits <X P> Ravelink/C'
STRING InternalName 'REGRavelink'
STRING OriginalFilename 'REGRavelink.EXE'
STRING Comments '2 opções: Instala e registra a biblioteca Ravelink.DLL e Ravelink.TBL.Desinstala a biblioteca.'
EOF

  register_steps 'C:\lib\Ravelink.dll'
  out=$(drive dialog label list shown "${R[@]}" list newest label shown)
  expect "registration" "$out" <<EOF
$dialog_line
LABEL DLL ainda não lida.
LIST 0
SHOWN yes
$open_line
$question_line
$warning_line
$success_line
LIST 16
$(registration_lines 'C:\lib\Ravelink.dll')
  $success_text
  $registered_text
NEWEST shown
LABEL 2,1,0,0
SHOWN yes
EOF
  import -window root "$dir/registrar-dialog.png" 2>/dev/null || echo "no screenshot taken" >&2

  # Idle, the registrar sleeps until its next message comes instead of polling: over a second it
  # uses far less than a fifth of a core (a polling one uses about half).
  cpu_ticks() { sed 's/.*) //' "/proc/$registrar_pid/stat" | awk '{print $12 + $13}'; }
  grep -q -a 'REGRavelink' "/proc/$registrar_pid/cmdline" || fail "process $registrar_pid is not the registrar"
  ticks=$(cpu_ticks); sleep 1; ticks=$(($(cpu_ticks) - ticks))
  [ "$ticks" -lt $(($(getconf CLK_TCK) / 5)) ] || fail "the idle registrar used $ticks clock ticks in a second"

  # The six values, each stored with its terminator, and the type library.
  expect "registry values" "$(values)" <<EOF
VALUE $classes\\Ravelink.dll.object|@ = $C (34 bytes)
VALUE $classes\\Ravelink.dll.object\\CLSID|@ = $clsid (39 bytes)
VALUE $classes\\CLSID\\$clsid|@ = $C (34 bytes)
VALUE $classes\\CLSID\\$clsid\\InprocServer32|@ = C:\\lib\\Ravelink.dll (20 bytes)
VALUE $classes\\CLSID\\$clsid\\InprocServer32|ThreadingModel = both (5 bytes)
VALUE $classes\\CLSID\\$clsid\\ProgID|@ = Ravelink.dll.object (20 bytes)
VALUE $classes\\TypeLib\\$libid\\1.0\\0\\win64|@ = C:\\lib\\Ravelink.tlb (20 bytes)
EOF
  wine reg query "$classes\\CLSID\\$clsid\\InprocServer32" | tr -d '\r' | grep -q -x '    ThreadingModel    REG_SZ    both' \
    || fail "reg query does not show ThreadingModel"
  [ "$(journal)" = DllRegisterServer ] || fail "OCX journal after the registration: $(journal)"

  # Any automation client now creates the class through these entries.
  printf '%s\r\n' 'Set o = CreateObject("Ravelink.dll.object")' \
    'WScript.Echo "versao=" & o.ObterSenhaRavelink_dll()' 'WScript.Echo "SENTINEL"' 'WScript.Quit 7' > "$dir/versao.vbs"
  client=$(wine cscript.exe //nologo "Z:${dir//\//\\}\\versao.vbs" 2>/dev/null | tr -d '\r'; echo "rc=${PIPESTATUS[0]}")
  expect "VBScript client" "$client" <<'EOF'
versao=2,1,0,0
SENTINEL
rc=7
EOF

  # The removal, then a removal with nothing registered (two lines, no box).
  out=$(drive click=1003 "box=$C=ok" list click=1003 waitcount=26 sleep=500 nobox list newest)
  expect "removal" "$out" <<EOF
$removed_line
LIST 24
$(registration_lines 'C:\lib\Ravelink.dll')
  $success_text
  $registered_text
$(removal_lines)
LIST 26
$(registration_lines 'C:\lib\Ravelink.dll')
  $success_text
  $registered_text
$(removal_lines)
  ZERANDO REGISTRO...
  ZERAMENTO COMPLETADO!
NEWEST shown
EOF
  nothing_registered "after the removal"
  [ "$(journal)" = "DllRegisterServer DllUnregisterServer DllUnregisterServer" ] || fail "OCX journal: $(journal)"

  # A type library that declares itself 32-bit registers under "win32", the built one under "win64":
  # the removal takes away both, with their interface keys.
  place_library lib32
  cp "$BIN_DIR/standins/tlb32/Ravelink.tlb" "$drive_c/lib32/" || fail "no 32-bit type library"
  register_here 'C:\lib32\Ravelink.dll'
  register_here 'C:\lib\Ravelink.dll'
  out=$(drive "value=$classes\\TypeLib\\$libid\\1.0\\0\\win32=@" "value=$classes\\TypeLib\\$libid\\1.0\\0\\win64=@")
  expect "type library registered for both platforms" "$out" <<EOF
VALUE $classes\\TypeLib\\$libid\\1.0\\0\\win32|@ = C:\\lib32\\Ravelink.tlb (22 bytes)
VALUE $classes\\TypeLib\\$libid\\1.0\\0\\win64|@ = C:\\lib\\Ravelink.tlb (20 bytes)
EOF
  present "$classes\\Interface\\$iid" || fail "no interface key after the registrations"
  out=$(drive click=1003 "box=$C=ok")
  expect "removal of both type library registrations" "$out" <<EOF
$removed_line
EOF
  nothing_registered "after removing both type library registrations"

  # Enter starts a registration like the button.
  out=$(drive enter open=cancel dialog close)
  expect "Enter" "$out" <<EOF
$open_line
$dialog_line
EOF
  registrar_ended
  ;;

copy)
  install_registrar regocx
  place_library lib
  mkdir -p "$drive_c/novo" "$drive_c/outro"
  start_registrar
  # Yes: both files copied into the new folder and registered there.
  out=$(drive click=1001 'open=C:\lib\Ravelink.dll' "box=$C=yes" 'save=C:\novo\Ravelink.dll' \
    "box=A V I S O=ok" "box=$C=ok" "waitline=$registered_text" label)
  expect "copy into another folder" "$out" <<EOF
$open_line
$question_line
$save_line
$warning_line
$success_line
LABEL 2,1,0,0
EOF
  cmp -s "$BIN_DIR/Ravelink.dll" "$drive_c/novo/Ravelink.dll" || fail "the library was not copied"
  cmp -s "$BIN_DIR/Ravelink.tlb" "$drive_c/novo/Ravelink.tlb" || fail "the type library was not copied"
  registered_at 'C:\novo\Ravelink.dll' 'C:\novo\Ravelink.tlb' || fail "not registered in C:\\novo: $(values)"

  # Yes with another name: the library keeps its own name in the new folder, and that file is registered.
  out=$(drive click=1001 'open=C:\lib\Ravelink.dll' "box=$C=yes" 'save=C:\outro\outro.dll' \
    "box=A V I S O=ok" "box=$C=ok" "waitline=$registered_text")
  expect "copy under another name" "$out" <<EOF
$open_line
$question_line
$save_line
$warning_line
$success_line
EOF
  cmp -s "$BIN_DIR/Ravelink.dll" "$drive_c/outro/Ravelink.dll" || fail "the library was not copied as Ravelink.dll"
  cmp -s "$BIN_DIR/Ravelink.tlb" "$drive_c/outro/Ravelink.tlb" || fail "the type library was not copied"
  [ ! -e "$drive_c/outro/outro.dll" ] || fail "a copy named outro.dll was made"
  registered_at 'C:\outro\Ravelink.dll' 'C:\outro\Ravelink.tlb' || fail "not registered in C:\\outro: $(values)"

  # The same folder; Cancel at the question; a cancelled save dialog asks the question again.
  out=$(drive click=1001 'open=C:\lib\Ravelink.dll' "box=$C=yes" 'save=C:\lib\copia.dll' "box=$C=ok" dialog \
    click=1001 'open=C:\lib\Ravelink.dll' "box=$C=cancel" "box=$C=ok" dialog \
    click=1001 'open=C:\lib\Ravelink.dll' "box=$C=yes" save=cancel "box=$C=no" "box=A V I S O=ok" "box=$C=ok" \
    "waitline=$registered_text" list)
  printf '%s\n' "$out" | grep -c '^  REGISTRANDO' | grep -q -x 3 || fail "a turned-away registration wrote lines"
  expect "same folder, cancel" "$(printf '%s\n' "$out" | grep -v '^LIST\|^  ')" <<EOF
$open_line
$question_line
$save_line
BOX $C [ok] error | E R R O   - TENTANDO   COPIAR   PARA   O   MESMO   DIRETÓRIO     \\nC:\\lib
$dialog_line
$open_line
$question_line
BOX $C [ok] warning | REGISTRO DE   Ravelink.dll   CANCELADO
$dialog_line
$open_line
$question_line
$save_line
$question_line
$warning_line
$success_line
EOF
  [ ! -e "$drive_c/lib/copia.dll" ] || fail "a copy into the same folder was made"
  registered_at 'C:\lib\Ravelink.dll' 'C:\lib\Ravelink.tlb' || fail "not registered in C:\\lib: $(values)"

  # A library under the system folder: registered where it is, no question, no warning.
  place_library windows/ravtest
  out=$(drive click=1001 'open=C:\windows\ravtest\Ravelink.dll' "box=$C=ok" "waitline=$registered_text")
  expect "system folder" "$out" <<EOF
$open_line
$success_line
EOF
  registered_at 'C:\windows\ravtest\Ravelink.dll' 'C:\windows\ravtest\Ravelink.tlb' || fail "not registered in place: $(values)"

  # Copies that fail, each with its box and nothing registered: where the library or its type
  # library should go there is a folder of that name.
  mkdir -p "$drive_c/bloqueio1/Ravelink.dll" "$drive_c/bloqueio2/Ravelink.tlb"
  out=$(drive click=1001 'open=C:\lib\Ravelink.dll' "box=$C=yes" 'save=C:\bloqueio1\copia.dll' "box=$C=ok" dialog \
    click=1001 'open=C:\lib\Ravelink.dll' "box=$C=yes" 'save=C:\bloqueio2\Ravelink.dll' "box=$C=ok" dialog)
  expect "failed copies" "$out" <<EOF
$open_line
$question_line
$save_line
BOX $C [ok] error | E R R O     NA   GRAVAÇÃO   DO  ARQUIVO Ravelink.dll
$dialog_line
$open_line
$question_line
$save_line
BOX $C [ok] error | E R R O    NA GRAVAÇÃO DO ARQUIVO Ravelink.tlb
$dialog_line
EOF
  cmp -s "$BIN_DIR/Ravelink.dll" "$drive_c/bloqueio2/Ravelink.dll" || fail "the library copied before the failed type library copy is not there"
  registered_at 'C:\windows\ravtest\Ravelink.dll' 'C:\windows\ravtest\Ravelink.tlb' || fail "a failed copy changed the registration: $(values)"

  # Closing the dialog during a registration: the registration finishes, then the program ends.
  out=$(drive click=1001 'open=C:\lib\Ravelink.dll' "box=$C=keep" close sleep=300 shown "box=$C=no" \
    "box=A V I S O=ok" "box=$C=ok")
  expect "closed during a registration" "$out" <<EOF
$open_line
$question_line
SHOWN gone
$question_line
$warning_line
$success_line
EOF
  registrar_ended
  registered_at 'C:\lib\Ravelink.dll' 'C:\lib\Ravelink.tlb' || fail "the registration did not finish: $(values)"
  ;;

checks)
  install_registrar regocx
  place_library lib
  for d in minusculas maiusculas outro dnovo x; do
    mkdir -p "$drive_c/$d" && cp "$BIN_DIR/Ravelink.tlb" "$drive_c/$d/" || fail "cannot place $d"
  done
  cp "$BIN_DIR/Ravelink.dll" "$drive_c/minusculas/ravelink.dll"
  cp "$BIN_DIR/Ravelink.dll" "$drive_c/maiusculas/RAVELINK.DLL"
  cp "$BIN_DIR/Ravelink.dll" "$drive_c/outro/Ravelink2.dll"
  cp "$BIN_DIR/Ravelink.dll" "$drive_c/dnovo/Ravelink.Dnovo.dll"
  cp "$BIN_DIR/Ravelink.dll" "$drive_c/x/x.dll"
  mkdir -p "$drive_c/semtlb" && cp "$BIN_DIR/Ravelink.dll" "$drive_c/semtlb/"
  # A library without Get_VersaoDLL: another DLL under the library's name.
  mkdir -p "$drive_c/semversao" && cp "$BIN_DIR/Ravelink.tlb" "$drive_c/semversao/"
  cp "$BIN_DIR/standins/regocx/REGRAVELINK2.OCX" "$drive_c/semversao/Ravelink.dll"
  # Libraries that do not load here, beside a good type library: a text file, and a 32-bit library.
  for d in texto bits32; do
    mkdir -p "$drive_c/$d" && cp "$BIN_DIR/Ravelink.tlb" "$drive_c/$d/" || fail "cannot place $d"
  done
  echo 'nao sou uma biblioteca' > "$drive_c/texto/Ravelink.dll"
  cp "$BIN_DIR/standins/regocx32/REGRAVELINK2.OCX" "$drive_c/bits32/Ravelink.dll" || fail "no 32-bit library"
  # A file named Ravelink.tlb that is no type library.
  mkdir -p "$drive_c/ruim" && cp "$BIN_DIR/Ravelink.dll" "$drive_c/ruim/"
  echo 'nao sou uma biblioteca de tipos' > "$drive_c/ruim/Ravelink.tlb"
  start_registrar

  # The name check: the whole name, in any letter case. Names that pass reach the copy question
  # (answered Cancel), the others fail. Then a library without its type library.
  out=$(drive click=1001 'open=C:\minusculas\ravelink.dll' "box=$C=cancel" "box=$C=ok" \
    click=1001 'open=C:\maiusculas\RAVELINK.DLL' "box=$C=cancel" "box=$C=ok" \
    click=1001 'open=C:\outro\Ravelink2.dll' "box=$C=ok" \
    click=1001 'open=C:\dnovo\Ravelink.Dnovo.dll' "box=$C=ok" \
    click=1001 'open=C:\x\x.dll' "box=$C=ok" \
    click=1001 'open=C:\semtlb\Ravelink.dll' "box=$C=ok" dialog list)
  expect "name and type library checks" "$out" <<EOF
$open_line
$question_line
BOX $C [ok] warning | REGISTRO DE   Ravelink.dll   CANCELADO
$open_line
$question_line
BOX $C [ok] warning | REGISTRO DE   Ravelink.dll   CANCELADO
$open_line
BOX $C [ok] error | E R R O   - ARQUIVO SELECIONADO  NAO E' "Ravelink.DLL"       \\nRavelink2.dll
$open_line
BOX $C [ok] error | E R R O   - ARQUIVO SELECIONADO  NAO E' "Ravelink.DLL"       \\nRavelink.Dnovo.dll
$open_line
BOX $C [ok] error | E R R O   - ARQUIVO SELECIONADO  NAO E' "Ravelink.DLL"       \\nx.dll
$open_line
BOX $C [ok] error | ARQUIVO       Ravelink.dll      ENCONTRADO,  MAS\\nTIPO DE BIBLIOTECA NÃO EXISTE:\\nC:\\semtlb\\Ravelink.tlb
$dialog_line
LIST 0
EOF

  # No Get_VersaoDLL: its box, the version line keeps its text, the registration goes on.
  out=$(drive click=1001 'open=C:\semversao\Ravelink.dll' "box=$C=no" "box=A V I S O=ok" "box=$C=ok" "box=$C=ok" \
    "waitline=$registered_text" label click=1003 "box=$C=ok")
  expect "library without Get_VersaoDLL" "$out" <<EOF
$open_line
$question_line
$warning_line
BOX $C [ok] error | DLL INCONSISTENTE - FUNÇÃO Get_VersaoDLL() NÃO ENCONTRADA
$success_line
LABEL DLL ainda não lida.
$removed_line
EOF
  nothing_registered "after removing the library without Get_VersaoDLL"

  # Over a registration that works: a library that does not load ends the action at its box, and a
  # type library that does not load fails before anything is written. Neither writes, removes or
  # calls the OCX.
  register_here 'C:\lib\Ravelink.dll'
  : > "$drive_c/reg/regocx-journal.txt"
  before=$(drive list | head -n 1 | cut -d' ' -f2)
  not_loaded="BOX $C [ok] information | DLL Ravelink.dll NAO ENCONTRADA no diretório \\r\\nPor isso, versão não será exibida na janela!!!"
  out=$(drive click=1001 'open=C:\texto\Ravelink.dll' "box=$C=no" "box=A V I S O=ok" "box=$C=ok" dialog \
    click=1001 'open=C:\bits32\Ravelink.dll' "box=$C=no" "box=A V I S O=ok" "box=$C=ok" dialog \
    click=1001 'open=C:\ruim\Ravelink.dll' "box=$C=no" "box=A V I S O=ok" "box=$C=ok" "waitline=$failed_text" list)
  expect "libraries and a type library that do not load" "$(since "$before" "$out")" <<EOF
$open_line
$question_line
$warning_line
$not_loaded
$dialog_line
$open_line
$question_line
$warning_line
$not_loaded
$dialog_line
$open_line
$question_line
$warning_line
$failed_line
LIST
  REGISTRANDO  DLL   OU   ACESSANDO OS SEUS REGISTROS
  Register type lib Ravelink.tlb
  ERROR
  $failed_text
EOF
  registered_at 'C:\lib\Ravelink.dll' 'C:\lib\Ravelink.tlb' || fail "the working registration changed: $(values)"
  [ -z "$(journal)" ] || fail "OCX journal: $(journal)"

  # A registry key that cannot be made: its error lines, the removal of what was written, the
  # failure box; DllRegisterServer is not called. A volatile key where the registrar must create a
  # lasting subkey: first the ProgID key (its "CLSID" fails), then the class key ("InprocServer32").
  expect "removal before the registry failures" "$(drive click=1003 "box=$C=ok")" <<EOF
$removed_line
EOF
  nothing_registered "before the registry failures"
  expect "the ProgID's CLSID key cannot be made" "$(register_under_volatile "$classes\\Ravelink.dll.object")" <<EOF
$open_line
$question_line
$warning_line
$failed_line
LIST
$(registration_lines 'C:\lib\Ravelink.dll' | head -n 5)
  ERROR OPEN/CREATE ..\\CLSID
  ERROR SET VALUE CLSID = CLSID
  ZERANDO REGISTRO...
  DELETANDO \\HKEY_LOCAL_MACHINE\\Software\\Classes\\Ravelink.dll.object\\CLSID
  DELETANDO Ravelink.dll.object
  DELETANDO type library
  ZERAMENTO COMPLETADO!
  $failed_text
EOF
  nothing_registered "after the failure at the ProgID's CLSID key"
  [ "$(journal)" = DllUnregisterServer ] || fail "OCX journal: $(journal)"

  expect "InprocServer32 cannot be made" "$(register_under_volatile "$classes\\CLSID\\$clsid")" <<EOF
$open_line
$question_line
$warning_line
$failed_line
LIST
$(registration_lines 'C:\lib\Ravelink.dll' | head -n 9)
  ERROR OPEN/CREATE ..\\$clsid\\InprocServer32)
  ERROR
$(removal_lines)
  $failed_text
EOF
  nothing_registered "after the failure at InprocServer32"
  [ "$(journal)" = DllUnregisterServer ] || fail "OCX journal: $(journal)"
  drive close >/dev/null
  registrar_ended

  # DllRegisterServer failing: only its box; the registration itself succeeds. DllUnregisterServer
  # failing changes nothing.
  REGOCX_REGISTER_RESULT=0x80004005 REGOCX_UNREGISTER_RESULT=0x80004005 start_registrar
  out=$(drive click=1001 'open=C:\lib\Ravelink.dll' "box=$C=no" "box=A V I S O=ok" \
    "box=ERRO na instalação DllRegisterServer=ok" "box=$C=ok" "waitline=$registered_text")
  expect "DllRegisterServer failing" "$out" <<EOF
$open_line
$question_line
$warning_line
BOX ERRO na instalação DllRegisterServer [ok] none | ERRO
$success_line
EOF
  registered_at 'C:\lib\Ravelink.dll' 'C:\lib\Ravelink.tlb' || fail "the registration did not stay: $(values)"
  out=$(drive click=1003 "box=$C=ok" close)
  expect "DllUnregisterServer failing" "$out" <<EOF
$removed_line
EOF
  registrar_ended
  nothing_registered "after a removal with DllUnregisterServer failing"
  ;;

ocx)
  # Without the OCX, or without one of its functions, in either build, or with a file that is no
  # library: only the box, no window, exit code 0.
  for variant in none regocx-no-register regocx-no-unregister regocx32-no-register regocx32-no-unregister text; do
    case $variant in
      none) install_registrar ""; text='BIBLIOTECA REGRAVELINK2.OCX NAO ENCONTRADA';;
      text) install_registrar ""; echo 'nao sou uma biblioteca' > "$drive_c/reg/REGRAVELINK2.OCX"
        text='BIBLIOTECA REGRAVELINK2.OCX NAO ENCONTRADA';;
      *-no-register) install_registrar $variant
        text='FUNCAO DllRegisterServer DA BIBLIOTECA REGRAVELINK2.OCXNAO ENCONTRADA';;
      *) install_registrar $variant; text='FUNCAO DllUnregisterServer DA BIBLIOTECA REGRAVELINK2.OCXNAO ENCONTRADA';;
    esac
    start_registrar
    out=$(drive 'box=E R R O=keep' shown 'box=E R R O=ok')
    expect "OCX $variant" "$out" <<EOF
BOX E R R O [ok] error | $text
SHOWN gone
BOX E R R O [ok] error | $text
EOF
    registrar_ended
  done

  # The maker's 32-bit OCX, beside the registrar in a folder with an accented name and a blank: it
  # is never loaded; each of its calls runs the 32-bit system folder's regsvr32.exe (here a stand-in
  # that notes its command line and exits with REGSVR32_STANDIN_EXIT) at the same point of the flow.
  reg_folder='Instalação 32'
  install_registrar regocx32
  place_library lib
  syswow64=$drive_c/windows/syswow64
  mkdir -p "$syswow64" && cp "$BIN_DIR/standins/regsvr32/regsvr32-standin.exe" "$syswow64/regsvr32.exe" \
    || fail "cannot place the regsvr32 stand-in"
  regsvr32_journal() { tr -d '\r' < "$syswow64/regsvr32-journal.txt" 2>/dev/null; }
  server='"C:\windows\syswow64\regsvr32.exe"'
  ocx_path='"C:\Instalação 32\REGRAVELINK2.OCX"'
  start_registrar
  register_steps 'C:\lib\Ravelink.dll'
  out=$(drive "${R[@]}" click=1003 "box=$C=ok" close)
  expect "registration and removal with the 32-bit OCX" "$out" <<EOF
$open_line
$question_line
$warning_line
$success_line
$removed_line
EOF
  registrar_ended
  expect "regsvr32 command lines" "$(regsvr32_journal)" <<EOF
$server /s $ocx_path
$server /u /s $ocx_path
EOF
  [ ! -e "$drive_c/$reg_folder/regocx-journal.txt" ] || fail "the 32-bit OCX was loaded"
  nothing_registered "after the removal with the 32-bit OCX"

  # regsvr32 failing stands for DllRegisterServer failing: only its box. Its failing removal
  # changes nothing.
  rm -f "$syswow64/regsvr32-journal.txt"
  REGSVR32_STANDIN_EXIT=3 start_registrar
  out=$(drive click=1001 'open=C:\lib\Ravelink.dll' "box=$C=no" "box=A V I S O=ok" \
    "box=ERRO na instalação DllRegisterServer=ok" "box=$C=ok" "waitline=$registered_text" \
    click=1003 "box=$C=ok" close)
  expect "regsvr32 failing" "$out" <<EOF
$open_line
$question_line
$warning_line
BOX ERRO na instalação DllRegisterServer [ok] none | ERRO
$success_line
$removed_line
EOF
  registrar_ended
  expect "regsvr32 command lines when it fails" "$(regsvr32_journal)" <<EOF
$server /s $ocx_path
$server /u /s $ocx_path
EOF
  nothing_registered "after the removal with regsvr32 failing"
  ;;

list)
  install_registrar regocx
  place_library lib
  start_registrar
  # One registration and its removal, removals with nothing registered up to 1,020 lines, then
  # four registrations and removals (96 lines): past 1,100 lines in all.
  register_steps 'C:\lib\Ravelink.dll'
  out=$(drive "${R[@]}" click=1003 "box=$C=ok" 'waitline=ZERAMENTO COMPLETADO!' \
    fill=1020 list)
  first=$(printf '%s\n' "$out" | grep '^LIST' | cut -d' ' -f2)
  [ -n "$first" ] && [ "$first" -ge 1020 ] && [ "$first" -le 1024 ] || fail "the list did not fill: ${first:-no} lines"
  steps=()
  for i in 1 2 3 4; do
    steps+=("${R[@]}" click=1003 "box=$C=ok" 'waitline=ZERAMENTO COMPLETADO!')
  done
  out=$(drive "${steps[@]}" list nudge list maxcount)
  lists=$(printf '%s\n' "$out" | grep '^LIST' | cut -d' ' -f2 | paste -sd' ')
  max=$(printf '%s\n' "$out" | grep '^MAXCOUNT' | cut -d' ' -f2)
  # At most 1,024 right after a line was added, fewer once a message reached the dialog.
  case $lists in "1024 1023"|"1023 1023") ;; *) fail "line counts after $((first + 96)) lines: $lists";; esac
  [ -n "$max" ] && [ "$max" -le 1024 ] || fail "the list held ${max:-?} lines"
  kept=$(printf '%s\n' "$out" | awk '/^LIST/{n++; next} n==2 && /^  /')
  [ "$(printf '%s\n' "$kept" | grep -c '^  REGISTRANDO')" = 4 ] || fail "the oldest lines were not the ones dropped"
  [ "$(printf '%s\n' "$kept" | tail -n 1)" = '  ZERAMENTO COMPLETADO!' ] || fail "the newest line is missing"
  [ "$(drive newest)" = "NEWEST shown" ] || fail "the newest line is out of view"
  drive close >/dev/null
  registrar_ended
  ;;

*)
  fail "unknown scenario $scenario"
  ;;
esac
passed
