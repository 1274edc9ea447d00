#!/usr/bin/env bash
# The printer methods from VBScript (Wine's cscript) against the printer library stand-in, and the
# end of the host process when the printer library or one of its functions is missing.
set -u
. "$SOURCE_DIR/tests/common/cscript.sh"

here=$(cd "$(dirname "$0")" && pwd)
varmo=$(varmo_dir)
work="$BUILD_DIR/printer-cscript"
settings="$varmo/pelmo-standin.ini"
journal="$varmo/pelmo-journal.txt"
failures=0

cleanup() {
  rm -f "$BIN_DIR/Pelmo.DLL" "$settings"
  "$WINE_RUN" reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f >/dev/null 2>&1
}
trap cleanup EXIT

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

fresh() {
  rm -rf "$work" && mkdir -p "$work" "$varmo"
  rm -f "$varmo/Ravelink.LOG.TXT" "$journal" "$settings" "$BIN_DIR/Pelmo.DLL"
}

# --- A receipt printed from VBScript -------------------------------------------------------------
fresh
cp "$BIN_DIR/standins/pelmo/Pelmo.DLL" "$BIN_DIR/Pelmo.DLL"
out=$(cd "$work" && run_script "$here/scripts/sale.vbs")
check "sale: results" "OK
OK
OK
OK
OK
OK
OK
OK
GAVETA FECHADA
[A]
1
OK
i9
OK
1
OK" "$out"
check "sale: library calls" 'Pelmo_eBuscarPortaVelocidade()
Pelmo_iImprimirTexto("<sn>1</sn>", 10)
Pelmo_iImprimirXML_NFCe("cupom-temp-varmo-ravelink.xml", 0, 0, 1, "001", "Caixa 1", 2, 1, "25.90")
Pelmo_regModoGaveta("1")
Pelmo_iAcionarGaveta()
Pelmo_rStatusGaveta(zeroed)
Pelmo_rConsultaStatusImpressora(1, 0, zeroed)
Pelmo_rStatusGuilhotina()
Pelmo_eBuscarPortaVelocidade()
Pelmo_iImprimirTexto("<sn>1</sn>", 10)
Pelmo_iImprimirTexto("Obrigado", 8)' "$(cat "$journal" 2>/dev/null)"
check "sale: temporary receipt in the current folder" '<CFe><infCFe versao="0.07"/></CFe>' \
  "$(cat "$work/cupom-temp-varmo-ravelink.xml" 2>/dev/null)"
check "sale: settings file in the current folder" "$(printf '[Pelmo]\r\nMODELO=i9\r\nALTURA_CABECALHO=1\r\nCABECALHO=Loja<l>Rua 1\r')" \
  "$(cat "$work/CONVERSOR.INI" 2>/dev/null)"
check "sale: call line" "1" \
  "$(grep -c 'ValorPagoXML_Pelmo (Arg1=R\$ 25,90 --> 25.90)' "$varmo/Ravelink.LOG.TXT")"

# --- A missing printer library ends the host process with exit code 1 ---------------------------
# The message box returns at once without a display; relay tracing shows its text and the exit.
"$WINE_RUN" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d 'user32.MessageBoxA;kernel32.ExitProcess' /f \
  >/dev/null 2>&1

fatal_run() {  # runs drawer.vbs with relay tracing; sets out, rc, trace
  local script
  script=$(winpath "$here/scripts/drawer.vbs")
  (cd "$work" && WINEDEBUG=-all,+relay "$WINE_RUN" cscript.exe //nologo "$script" >"$work/out.txt" 2>"$work/relay.txt")
  rc=$?
  out=$(tr -d '\r' <"$work/out.txt")
  trace=$(grep -a 'Call user32.MessageBoxA\|Call KERNEL32.ExitProcess' "$work/relay.txt" | sed 's/^[0-9a-f]*://; s/([0-9a-f]*,[0-9a-f]* "/("/; s/",[0-9a-f]* "/", "/; s/") ret=.*/")/; s/ ret=.*//' | head -2)
}

fresh
fatal_run
check "missing library: script ends after the object was created" "CREATED" "$out"
check "missing library: exit code" "1" "$rc"
check "missing library: message and exit" 'Call user32.MessageBoxA("N\xe3o foi poss\xedvel encontrar a fun\xe7\xe3o Pelmo_eBuscarPortaVelocidade.\nO programa ser\xe1 encerrado.", "Erro carregamento da biblioteca lib Pelmo.DLL",00000010)
Call KERNEL32.ExitProcess(00000001)' "$trace"
check "missing library: load error record" "1" \
  "$(grep -ac 'ERRO CARGA  DLL Pelmo.DLL, iconv.dll, libxml2.dll, msjava.dll, zlib1.dll, msvcp100.dll e msvcr100.dll$' "$varmo/Ravelink.LOG.TXT")"
# The record holds an LF and no line end: the next record's time stamp follows it on the same line.
check "missing library: second line of the load error record" "N A O   ENCONTRADAS no diret$(printf '\xf3')rio corrente ou na pasta SYSTEM/SYSTEM32 do WINDOWS !!!<T>" \
  "$(grep -a -A1 '^[0-9: ]* == ERRO CARGA' "$varmo/Ravelink.LOG.TXT" | tail -n 1 | sed 's/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[ 0-9]*[0-9] == .*/<T>/')"

fresh
cp "$BIN_DIR/standins/pelmo-lacking/Pelmo.DLL" "$BIN_DIR/Pelmo.DLL"
fatal_run
check "lacking function: script ends after the object was created" "CREATED" "$out"
check "lacking function: exit code" "1" "$rc"
check "lacking function: message and exit" 'Call user32.MessageBoxA("N\xe3o foi poss\xedvel encontrar a fun\xe7\xe3o Pelmo_fecharPorta.\nO programa ser\xe1 encerrado.", "Erro carregamento da biblioteca lib Pelmo.DLL",00000010)
Call KERNEL32.ExitProcess(00000001)' "$trace"
check "lacking function: no probe before the binding failed" "" "$(cat "$journal" 2>/dev/null)"

# Without both memory-image functions the message names the loading one: it is bound before the printing one.
fresh
cp "$BIN_DIR/standins/pelmo-lacking-bmp/Pelmo.DLL" "$BIN_DIR/Pelmo.DLL"
fatal_run
check "lacking memory-image functions: exit code" "1" "$rc"
check "lacking memory-image functions: message and exit" 'Call user32.MessageBoxA("N\xe3o foi poss\xedvel encontrar a fun\xe7\xe3o Pelmo_iCarregarBMPMemoria.\nO programa ser\xe1 encerrado.", "Erro carregamento da biblioteca lib Pelmo.DLL",00000010)
Call KERNEL32.ExitProcess(00000001)' "$trace"

echo "$failures failed"
[ "$failures" -eq 0 ]
