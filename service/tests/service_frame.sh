# The service frame through Wine's service manager: a start from a command prompt, and a first
# start without settings (defaults written, events and status reports of start and stop).
. "$(dirname "$0")/svc_lib.sh"
kw_setup frame
kw_boot

# Started from a command prompt: the dispatcher call fails (1063, cut to 8 bits by Wine) after
# "Main: Entry", and nothing else runs.
in_pc env WINEDEBUG=-all,+eventlog timeout 60 wine 'C:\keelwatch\Keelwatch.exe' some arguments \
  >"$KW_WORK/console.out" 2>"$KW_WORK/console.err" &
console=$!

kw_install_service
kw_clear_settings
kw_start
kw_wait_for 'I Main: Entry' 1 5
# The defaults of every setting, written by the first start.
query=$(kw_wine reg query 'HKLM\Software\Varmo' 2>/dev/null | tr -d '\r' | sed -n 's/^ *\([a-z_]*\) *REG_SZ *\(.*\)$/\1=\2/p' | sort)
kw_expect_eq "defaults written at the first start" "$query" "$(sort <<'LIST'
sat_ip=172.16.0.3
ac_ip=172.16.0.4
mask=255.255.255.0
sat_interface=SAT Varmo
sat_interface_id=USB\VID_0525*
sleep_time=4000
max_loops_before_check=2
max_failed_tries=2
LIST
)"
state=$(kw_query_state)
kw_expect_eq "state while running" "$state" 4
kw_expect_eq "status reports while running" "$(kw_status_reports)" "0x10 0x2 0 0 0 0 0
0x10 0x4 0x1 0 0 0 0"

# A stop with the default pause of 4 s: stop-pending at once, stopped once the iteration ends.
stop_out=$(kw_sc stop "$KW_SERVICE")
kw_expect_eq "stop answer" "$(sed -n 's/^ *\(STATE\|CHECKPOINT\) *: *\([0-9a-fx]*\).*/\1 \2/p' <<<"$stop_out")" "STATE 3
CHECKPOINT 0x4"
kw_wait_for 'I Main: Exit' 1 30
final=$(kw_sc query "$KW_SERVICE" | sed -n 's/^ *\(STATE\|WIN32_EXIT_CODE\|CHECKPOINT\) *: *\([0-9a-fx]*\).*/\1 \2/p')
kw_expect_eq "query after the stop" "$final" "STATE 1
WIN32_EXIT_CODE 0
CHECKPOINT 0x3"

kw_expect_eq "events of a start and a stop with the SAT answering" "$(kw_events)" "I Main: Entry
I ServiceMain: Entry
I ServiceMain: Performing Service Start Operations
I ServiceMain: Waiting for Worker Thread to complete
I ServiceCtrlHandler: SERVICE_CONTROL_STOP Request
I ServiceWorkerThread: Exit
I ServiceMain: Worker Thread Stop Event signaled
I ServiceMain: Performing Cleanup Operations
I Main: Exit"
kw_expect_eq "status reports of a start and a stop" "$(kw_status_reports)" "0x10 0x2 0 0 0 0 0
0x10 0x4 0x1 0 0 0 0
0x10 0x3 0 0 0 0x4 0
0x10 0x1 0 0 0 0x3 0"

# The daily log lies beside the program; the SAT answered from the start.
kw_expect_eq "daily log" "$(kw_daily_messages)" "Manterconexao::Manterconexao 14 Iniciando operação.
Manterconexao::verificarConexao 29 SAT Conectou."
name=$(cd "$KW_DIR" && ls logKeelwatch_*.txt 2>/dev/null)
kw_expect_eq "daily log name" "$name" "logKeelwatch_$(date +%Y-%m-%d).txt"
[ -z "$(find "$KW_PREFIX/drive_c/windows" -maxdepth 2 -name 'logKeelwatch_*')" ] || kw_fail "a daily log in the system folder"

wait "$console"
rc=$?
kw_expect_eq "exit code of a start from a command prompt" "$rc" $((1063 % 256))
console_events=$(sed -n -e 's/^.*trace:eventlog:ReportEventW L"\(.*\)"$/I \1/p' -e 's/^.*err:eventlog:ReportEventW L"\(.*\)"$/E \1/p' \
  -e 's/^.*warn:eventlog:ReportEventW L"\(.*\)"$/W \1/p' "$KW_WORK/console.err" | tr -d '\r')
kw_expect_eq "events of a start from a command prompt" "$console_events" "I Main: Entry
E Main: StartServiceCtrlDispatcher returned error"

kw_sc delete "$KW_SERVICE" >/dev/null || kw_fail "sc delete failed"
kw_done
