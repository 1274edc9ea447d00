# The supervision loop's settings, each in a short run of the service with the SAT silent:
# numbers that hold no number, max_loops_before_check and max_failed_tries of 0 and 1, a value
# deleted while running, a pattern that device control cannot decode, and sleep_time values
# that would otherwise keep the service from stopping.
. "$(dirname "$0")/svc_lib.sh"
kw_setup settings
kw_boot
kw_install_service

D='W SAT desconectado, derrubando interface'
E='W levantando interface agora'
C0='W Continuou sem conexao, adicionando 1 a failedTries que e 0'
A='W failedTries maior que 5, setando ip do SAT!'

# run_silent DESCRIPTION EVENT-TO-WAIT-FOR COUNT PATTERN SETTINGS...: a run with the SAT silent
# from the start, stopped once COUNT such events came; its worker events must repeat PATTERN.
run_silent() {
  local what=$1 wait_event=$2 count=$3 pattern=$4
  shift 4
  kw_settings_afresh sat_ip 172.16.0.3 ac_ip 172.16.0.9 mask 255.255.255.0 sat_interface kwlink "$@"
  kw_link down
  kw_start
  kw_wait_for "$wait_event" "$count" 30
  kw_stop
  kw_check_cycle "$what" "$(kw_worker_events)" "$pattern" 2
}

# Numbers that hold no number are 0: a reset cycle and an address step in every iteration.
# Leading blanks and a sign are taken, trailing characters ignored.
run_silent "sleep ' +150ms', loops 'abc', tries ''" "$A" 3 "$D
$E
$C0
$A" sleep_time ' +150ms' max_loops_before_check abc max_failed_tries ''

# max_failed_tries of 0 or less: an address step in every silent iteration, with or without a
# reset cycle.
run_silent "loops 2, tries -5" "$A" 5 "$D
$E
$C0
$A
$A" sleep_time 120 max_loops_before_check 2 max_failed_tries -5

# max_loops_before_check 1 and max_failed_tries 1: a cycle in every silent iteration, an address
# step after each failed cycle.
run_silent "loops 1, tries 1" "$A" 3 "$D
$E
$C0
$A" sleep_time 120 max_loops_before_check 1 max_failed_tries 1

# max_loops_before_check 0 and max_failed_tries 3 (a value above 0x10 reads as 0 and is not used).
run_silent "loops 0x10, tries 3" "$A" 2 "$D
$E
$C0
$D
$E
W Continuou sem conexao, adicionando 1 a failedTries que e 1
$D
$E
W Continuou sem conexao, adicionando 1 a failedTries que e 2
$A" sleep_time 100 max_loops_before_check 0x10 max_failed_tries 3

# A value deleted while the service runs: its next read fails as an iteration failure, the
# cycle ends after its disable event, and the loop goes on; written again, it is used again.
kw_settings_afresh sat_ip 172.16.0.3 sat_interface kwlink sleep_time 150 max_loops_before_check 2 max_failed_tries 9
kw_link down
kw_start
kw_wait_for "$C0" 1 30
kw_delete_value sat_interface_id
X='E While EXCEPTION: Unable to get string key sat_interface_id\n'
kw_wait_for "$X" 3 30
kw_set sat_interface_id 'USB\VID_0525*'
kw_wait_for "$E" 2 30
kw_stop
events=$(kw_worker_events | sed -n "/^$(printf '%s' "$X" | sed 's/\\/\\\\/g')\$/,\$p")
kw_check_cycle "after the deletion" "$(sed -n '1,/^W levantando/p' <<<"$events" | sed '$d' | head -n 6)" "$X
$D" 3
[ "$(kw_query_state)" = 1 ] || kw_fail "not stopped"

# A pattern that device control cannot decode (Windows-1252 bytes, not UTF-8): each cycle ends
# after its disable event, and with no failed cycle counted no address step follows.
run_silent "undecodable pattern" 'E While EXCEPTION: bad conversion' 3 "$D
E While EXCEPTION: bad conversion" sleep_time 100 max_loops_before_check 2 max_failed_tries 1 sat_interface_id 'USB\VID_0525*ção'


# sleep_time below 0 (an endless Sleep) takes the default 4000 ms, as does one above 60000 ms:
# the service still stops within one iteration. With the SAT answering, no reset cycle runs.
kw_settings_afresh sleep_time -1
kw_link up
kw_start
sleep 1
started=$SECONDS
kw_stop 20
[ $((SECONDS - started)) -le 8 ] || kw_fail "sleep_time -1: the stop took $((SECONDS - started)) s"
kw_expect_eq "sleep_time -1: worker events" "$(kw_worker_events)" ""

kw_done
