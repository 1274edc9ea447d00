# The link keeper's echo requests, counted where they arrive, on the SAT's side of the test link:
# one request per check while the SAT answers, a second one only after the first went
# unanswered, and a daily-log line only when the answer changes. The SAT's kernel stops
# answering (icmp_echo_ignore_all) while it still counts every request it receives.
. "$(dirname "$0")/svc_lib.sh"
kw_setup probe
kw_boot
cp "$BIN_DIR/keelwatch_probe_driver.exe" "$KW_DIR/"

# Echo requests received by the SAT's namespace so far.
sat_echos() {
  ip netns exec "$KW_NS_SAT" awk '/^Icmp:/ { if (!col) { for (i = 2; i <= NF; i++) if ($i == "InEchos") col = i } else print $col }' /proc/net/snmp
}
sat_silent() { ip netns exec "$KW_NS_SAT" sysctl -q -w net.ipv4.icmp_echo_ignore_all="$1" || kw_fail "sysctl"; }

# probe_check DESCRIPTION RESULT REQUESTS: one check of the keeper, its result and the number of
# echo requests it sent.
probe_check() {
  local before after answer
  before=$(sat_echos)
  echo check >&"${PROBE[1]}"
  if ! IFS= read -r -t 30 -u "${PROBE[0]}" answer; then
    kw_fail "$1: no answer from the keeper"
    return
  fi
  after=$(sat_echos)
  kw_expect_eq "$1: result" "${answer%$'\r'}" "$2"
  kw_expect_eq "$1: echo requests" "$((after - before))" "$3"
}

sat_silent 0
before=$(sat_echos)
coproc PROBE { in_pc env WINEDEBUG=-all timeout 120 wine 'C:\keelwatch\keelwatch_probe_driver.exe' 172.16.0.3 2>/dev/null; }
probe_pid=$PROBE_PID
first=""
while IFS= read -r -t 30 -u "${PROBE[0]}" line; do
  line=${line%$'\r'}
  [ "$line" = ready ] && break
  first+=$line
done
[ "${line:-}" = ready ] || kw_fail "the keeper did not start"
kw_expect_eq "standard output of the keeper's start" "$(printf '%s' "$first" | od -An -tx1 | tr -s ' \n' ' ')" \
  "$(printf 'Iniciando opera\xe7\xe3o.' | od -An -tx1 | tr -s ' \n' ' ')"
kw_expect_eq "the keeper's own first check: echo requests" "$(($(sat_echos) - before))" 1

probe_check "answering" 1 1
probe_check "answering again" 1 1
sat_silent 1
probe_check "silent" 0 2
probe_check "silent again" 0 2
sat_silent 0
probe_check "answering once more" 1 1

echo quit >&"${PROBE[1]}"
wait "$probe_pid" || kw_fail "the keeper's driver ended with $?"

kw_expect_eq "daily log: a line for each change of the answer only" "$(kw_daily_messages)" \
  "Manterconexao::Manterconexao 14 Iniciando operação.
Manterconexao::verificarConexao 29 SAT Conectou.
Manterconexao::verificarConexao 32 Perda de comunicação com o SAT.
Manterconexao::verificarConexao 29 SAT Conectou."
kw_done
