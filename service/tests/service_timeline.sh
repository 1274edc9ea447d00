# The supervision loop against its worked timeline, with short pauses: the SAT silent from the
# start (reset cycles every fourth pause, an address step after every second failed cycle, netsh
# run with the adapter's index), then answering again (one recovery event, then quiet), then
# silent again (a reset cycle at once, then the next one with its address step), with a stop
# request while that address step runs.
. "$(dirname "$0")/svc_lib.sh"
kw_setup timeline
kw_boot
kw_install_service
kw_register_test_device

S=500  # sleep_time in milliseconds
kw_settings_afresh sat_ip 172.16.0.3 ac_ip 172.16.0.9 mask 255.255.255.0 sat_interface kwlink \
  sleep_time $S max_loops_before_check 2 max_failed_tries 2
kw_link down
kw_start

cycle="W SAT desconectado, derrubando interface
W levantando interface agora
W Continuou sem conexao, adicionando 1 a failedTries que e 0
W SAT desconectado, derrubando interface
W levantando interface agora
W Continuou sem conexao, adicionando 1 a failedTries que e 1
W failedTries maior que 5, setando ip do SAT!"

# Iterations 1 to 7: two rounds of the cycle above. The SAT answers again before iteration 8.
kw_wait_for 'W failedTries maior que 5, setando ip do SAT!' 2 60
kw_link up
kw_wait_for 'W Recuperado a conexao do SAT!' 1 30
# Iterations 9, 10, ...: quiet while the SAT answers.
sleep $(( (S * 5) / 1000 + 1 ))
silent_phase=$(kw_worker_events)
quiet=$(sed -n '/^W Recuperado a conexao do SAT!$/,$p' <<<"$silent_phase")
kw_expect_eq "nothing after the recovery while the SAT answers" "$quiet" "W Recuperado a conexao do SAT!"
kw_check_cycle "events while the SAT was silent" "$(sed '$d' <<<"$silent_phase")" "$cycle" 2
[ "$(grep -c -x 'W Recuperado a conexao do SAT!' <<<"$silent_phase")" = 1 ] || kw_fail "one recovery event"

# Spacing: a reset cycle lasts two pauses; cycles start four pauses apart (one plain iteration
# between them). Lower bounds only: pauses never end early.
timed=$(kw_timed_events)
starts=$(grep ' SAT desconectado, derrubando interface$' <<<"$timed" | cut -d' ' -f1)
enables=$(grep ' levantando interface agora$' <<<"$timed" | cut -d' ' -f1)
gaps=$(paste -d' ' <(sed '$d' <<<"$starts") <(sed '1d' <<<"$starts") | awk -v s=$S '{ g = ($2 - $1) * 1000; if (g < 4 * s * 0.95) print "cycle gap " g " ms" }')
kw_expect_eq "cycles at least four pauses apart" "$gaps" ""
short=$(paste -d' ' <(head -n 2 <<<"$starts") <(head -n 2 <<<"$enables") | awk -v s=$S '{ g = ($2 - $1) * 1000; if (g < s * 0.95) print "disable to enable " g " ms" }')
kw_expect_eq "a pause between disable and enable" "$short" ""

# netsh ran once per address step, from the system folder, with the adapter's index.
addresses=$(grep -c -x 'W failedTries maior que 5, setando ip do SAT!' <<<"$silent_phase")
expected_netsh=$(for ((i = 0; i < addresses; i++)); do echo "netsh int ip set address name=$KW_LINK_INDEX static 172.16.0.9 255.255.255.0"; done)
kw_expect_eq "netsh command lines" "$(tr -d '\r' <"$KW_SYSTEM32/netsh-standin.log" 2>/dev/null)" "$expected_netsh"

# The link is lost again long after the last failed cycle: a reset cycle at once, a second one two
# iterations later and, with it, an address step. The netsh stand-in holds that step until the
# test lets it go, after the stop request has reached the service: the request comes inside the
# iteration whatever the machine's load, and the step and the iteration's pause complete before
# the worker ends.
cycles_before=$(grep -c -x 'W SAT desconectado, derrubando interface' <<<"$silent_phase")
touch "$KW_SYSTEM32/netsh-standin.hold"
kw_link down
kw_wait_for 'W failedTries maior que 5, setando ip do SAT!' $((addresses + 1)) 60
kw_wait_for_lines "$KW_SYSTEM32/netsh-standin.log" $((addresses + 1)) 30
kw_sc_until 4 stop "$KW_SERVICE" || kw_fail "sc stop failed"
kw_wait_for 'I ServiceCtrlHandler: SERVICE_CONTROL_STOP Request' 1 30
rm -f "$KW_SYSTEM32/netsh-standin.hold"
kw_wait_for 'I Main: Exit' 1 30
after=$(kw_events | sed -n '/^W Recuperado a conexao do SAT!$/,$p' | sed '1d')
kw_expect_eq "a stop during the address step of a reset cycle's iteration" "$after" \
  "W SAT desconectado, derrubando interface
W levantando interface agora
W Continuou sem conexao, adicionando 1 a failedTries que e 0
W SAT desconectado, derrubando interface
W levantando interface agora
W Continuou sem conexao, adicionando 1 a failedTries que e 1
W failedTries maior que 5, setando ip do SAT!
I ServiceCtrlHandler: SERVICE_CONTROL_STOP Request
I ServiceWorkerThread: Exit
I ServiceMain: Worker Thread Stop Event signaled
I ServiceMain: Performing Cleanup Operations
I Main: Exit"
[ "$(grep -c -x 'W SAT desconectado, derrubando interface' <<<"$(kw_events)")" = $((cycles_before + 2)) ] ||
  kw_fail "two reset cycles after the loss"
# The iteration's pause ran after the request: the worker ended at least one pause after it.
timed=$(kw_timed_events)
stop_time=$(sed -n 's/ ServiceCtrlHandler: SERVICE_CONTROL_STOP Request$//p' <<<"$timed")
exit_time=$(sed -n 's/ ServiceWorkerThread: Exit$//p' <<<"$timed")
kw_expect_eq "the iteration's pause after the stop request" \
  "$(awk -v a="$stop_time" -v b="$exit_time" -v s=$S 'BEGIN { g = (b - a) * 1000; if (g < s * 0.95) print "worker ended " g " ms after the request" }')" ""
kw_expect_eq "netsh ran once more" "$(tr -d '\r' <"$KW_SYSTEM32/netsh-standin.log" | wc -l)" $((addresses + 1))
kw_expect_eq "state after the stop" "$(kw_query_state)" 1
kw_expect_eq "status reports" "$(kw_status_reports)" "0x10 0x2 0 0 0 0 0
0x10 0x4 0x1 0 0 0 0
0x10 0x3 0 0 0 0x4 0
0x10 0x1 0 0 0 0x3 0"

# The keeper's daily log: no line for the silence at the start, then the recovery and the loss.
kw_expect_eq "daily log" "$(kw_daily_messages)" "Manterconexao::Manterconexao 14 Iniciando operação.
Manterconexao::verificarConexao 29 SAT Conectou.
Manterconexao::verificarConexao 32 Perda de comunicação com o SAT."
kw_done
