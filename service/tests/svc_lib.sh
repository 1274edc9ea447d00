# Sourced by the Keelwatch shell tests.
#
# Each test makes two network namespaces of its own: "pc" (the computer's side, loopback and one
# veth end, kwlink 172.16.0.4/24, no other route) and "sat" (the far veth end, kwsat 172.16.0.3/24,
# whose kernel answers pings as the SAT would). A Wine prefix of the test's own is created and
# started inside "pc", so every packet the probe sends stays on the veth pair. Without namespaces
# the test is skipped, with its reason on a line "SKIP: ...": nothing here ever runs in the host
# namespace.
#
# The prefix's server is started by a wineboot whose standard error goes to $KW_EVENTS with
# WINEDEBUG=+eventlog,+service: the service inherits it, so the file holds every event text and
# every SetServiceStatus report of the service.

set -u
KW_SERVICE='Varmo SAT Service'
kw_failures=0

kw_fail() { echo "FAIL: $*" >&2; kw_failures=$((kw_failures + 1)); }
kw_skip() { echo "SKIP: $*"; exit 77; }
kw_done() {
  if [ "$kw_failures" -ne 0 ]; then
    echo "$kw_failures check(s) failed; events in $KW_EVENTS" >&2
    KW_KEEP=1
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

kw_expect_eq() {  # description actual expected
  if [ "$2" != "$3" ]; then
    kw_fail "$1"
    printf -- '--- expected\n%s\n--- actual\n%s\n---\n' "$3" "$2" >&2
  fi
}

in_pc() { ip netns exec "$KW_NS_PC" env -u DISPLAY WINEPREFIX="$KW_PREFIX" LC_ALL=C.UTF-8 "$@"; }
kw_wine() { in_pc env WINEDEBUG=-all wine "$@"; }
kw_sc() { kw_wine sc "$@" 2>/dev/null | tr -d '\r'; }

kw_cleanup() {
  set +e
  if [ -n "${KW_PREFIX:-}" ] && [ -d "$KW_PREFIX" ]; then
    WINEPREFIX="$KW_PREFIX" wineserver -k >/dev/null 2>&1
    WINEPREFIX="$KW_PREFIX" timeout 20 wineserver -w >/dev/null 2>&1
  fi
  [ -n "${KW_NS_PC:-}" ] && ip netns del "$KW_NS_PC" 2>/dev/null
  [ -n "${KW_NS_SAT:-}" ] && ip netns del "$KW_NS_SAT" 2>/dev/null
  if [ -z "${KW_KEEP:-}" ] && [ -n "${KW_WORK:-}" ]; then
    rm -rf "$KW_PREFIX"
  fi
}

# kw_setup NAME: namespaces, prefix, netsh stand-in, the program in c:\keelwatch. No service yet.
kw_setup() {
  : "${BUILD_DIR:?}" "${BIN_DIR:?}"
  [ "$(id -u)" = 0 ] || kw_skip "network namespaces need root"
  command -v ip >/dev/null 2>&1 || kw_skip "iproute2 is missing"
  KW_WORK=$BUILD_DIR/keelwatch-tests/$1
  KW_PREFIX=$KW_WORK/prefix
  KW_EVENTS=$KW_WORK/events.log
  KW_NS_PC=kw$$pc
  KW_NS_SAT=kw$$sat
  trap kw_cleanup EXIT
  rm -rf "$KW_WORK"
  mkdir -p "$KW_PREFIX"

  ip netns add "$KW_NS_PC" 2>/dev/null || kw_skip "cannot create a network namespace"
  ip netns add "$KW_NS_SAT" 2>/dev/null || kw_skip "cannot create a network namespace"
  if ! ip netns exec "$KW_NS_PC" true 2>/dev/null; then
    mountpoint -q / 2>/dev/null || kw_skip "/ is not a mount point (a chroot or container), so ip netns exec cannot enter a namespace"
    kw_skip "ip netns exec cannot enter a network namespace"
  fi
  ip -n "$KW_NS_PC" link set lo up &&
    ip -n "$KW_NS_SAT" link set lo up &&
    ip -n "$KW_NS_PC" link add kwlink address 02:4b:57:00:00:04 type veth \
      peer name kwsat address 02:4b:57:00:00:03 netns "$KW_NS_SAT" &&
    ip -n "$KW_NS_PC" addr add 172.16.0.4/24 dev kwlink &&
    ip -n "$KW_NS_SAT" addr add 172.16.0.3/24 dev kwsat &&
    ip -n "$KW_NS_PC" link set kwlink up &&
    ip -n "$KW_NS_SAT" link set kwsat up &&
    ip -n "$KW_NS_PC" neigh replace 172.16.0.3 lladdr 02:4b:57:00:00:03 dev kwlink nud permanent &&
    ip -n "$KW_NS_SAT" neigh replace 172.16.0.4 lladdr 02:4b:57:00:00:04 dev kwsat nud permanent ||
    kw_skip "cannot build the veth pair"
  # The computer's namespace must lead nowhere but to the SAT's end.
  if [ -n "$(ip -n "$KW_NS_PC" route show default)" ] || [ "$(ip -n "$KW_NS_PC" -o link show | wc -l)" != 2 ]; then
    echo "the test namespace is not isolated" >&2
    exit 1
  fi
  KW_LINK_INDEX=$(ip -n "$KW_NS_PC" -o link show kwlink | cut -d: -f1)

  # Create the prefix inside the namespace and let it end by itself (its services end once no
  # program runs in it, then its server): kw_boot starts it afresh. Killing it here instead could
  # hit a service that is still starting on a busy machine and leave that process waiting for ever.
  in_pc env WINEDEBUG=-all wine wineboot --init >/dev/null 2>&1
  if ! in_pc timeout 60 wineserver -w; then
    in_pc wineserver -k
    in_pc timeout 30 wineserver -w
  fi

  cp "$BIN_DIR/netsh_standin.exe" "$KW_PREFIX/drive_c/windows/system32/netsh.exe"
  mkdir -p "$KW_PREFIX/drive_c/keelwatch"
  cp "$BIN_DIR/Keelwatch.exe" "$KW_PREFIX/drive_c/keelwatch/Keelwatch.exe"
  KW_DIR=$KW_PREFIX/drive_c/keelwatch
  KW_SYSTEM32=$KW_PREFIX/drive_c/windows/system32
}

# Starts the prefix inside the computer's namespace, events to $KW_EVENTS.
kw_boot() {
  in_pc env WINEDEBUG=-all wineserver -p
  in_pc env WINEDEBUG=-all,+pid,+timestamp,+eventlog,+service wine wineboot 2>>"$KW_EVENTS" >/dev/null
  kw_wine reg add 'HKCU\Software\Wine\DllOverrides' /v netsh.exe /t REG_SZ /d native /f >/dev/null 2>&1
}

# A USB network device of the SAT's kind in the prefix, for the reset cycles to find and change
# (under Wine its class installer refuses the change, which the service ignores).
kw_register_test_device() {
  local key='HKLM\System\CurrentControlSet\Enum\USB\VID_0525&PID_A4A2\KW0001'
  kw_wine reg add "$key" /v HardwareID /t REG_MULTI_SZ /d 'USB\VID_0525&PID_A4A2' /f >/dev/null 2>&1 &&
    kw_wine reg add "$key" /v ClassGUID /t REG_SZ /d '{4d36e972-e325-11ce-bfc1-08002be10318}' /f >/dev/null 2>&1 &&
    kw_wine reg add "$key" /v DeviceDesc /t REG_SZ /d 'SAT test link' /f >/dev/null 2>&1 ||
    kw_fail "cannot register the test device"
}

kw_install_service() {
  kw_sc create "$KW_SERVICE" binPath= 'C:\keelwatch\Keelwatch.exe' >/dev/null || { echo "sc create failed" >&2; exit 1; }
}

# The SAT's end of the link down or up; up waits until the computer's end has its carrier.
# Fixed neighbour entries on both ends spare the first echo requests an address resolution.
kw_link() {
  ip -n "$KW_NS_SAT" link set kwsat "$1"
  if [ "$1" = up ]; then
    ip -n "$KW_NS_SAT" neigh replace 172.16.0.4 lladdr 02:4b:57:00:00:04 dev kwsat nud permanent
    local i
    for i in $(seq 100); do
      ip -n "$KW_NS_PC" link show kwlink | grep -q LOWER_UP && return 0
      sleep 0.05
    done
    kw_fail "the link did not come up"
  fi
}

# Settings in one registry import: kw_set NAME TEXT ...; kw_settings_afresh NAME TEXT ... first
# removes the key with every value in it.
kw_import_settings() {  # clear(0/1) NAME TEXT ...
  local clear=$1 file=$KW_WORK/settings.reg
  shift
  printf '\xff\xfe' >"$file"
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    [ "$clear" = 1 ] && printf '[-HKEY_LOCAL_MACHINE\\Software\\Varmo]\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Varmo]\r\n'
    while [ $# -ge 2 ]; do
      local text=${2//\\/\\\\}
      text=${text//\"/\\\"}
      printf '"%s"="%s"\r\n' "$1" "$text"
      shift 2
    done
  } | iconv -f UTF-8 -t UTF-16LE >>"$file"
  kw_wine reg import "Z:${file//\//\\}" >/dev/null 2>&1 || kw_fail "reg import failed"
}
kw_set() { kw_import_settings 0 "$@"; }
kw_settings_afresh() { kw_import_settings 1 "$@"; }
kw_delete_value() { kw_wine reg delete 'HKLM\Software\Varmo' /v "$1" /f >/dev/null 2>&1; }
kw_clear_settings() { kw_wine reg delete 'HKLM\Software\Varmo' /f >/dev/null 2>&1 || true; }

# Events of the run since the last kw_mark: "I text", "W text" or "E text", one a line.
kw_mark() { KW_MARK=$(wc -l <"$KW_EVENTS"); }
kw_events() {
  tail -n +"$((KW_MARK + 1))" "$KW_EVENTS" |
    sed -n -e 's/^.*:trace:eventlog:ReportEventW L"\(.*\)"\r\{0,1\}$/I \1/p' \
      -e 's/^.*:warn:eventlog:ReportEventW L"\(.*\)"\r\{0,1\}$/W \1/p' \
      -e 's/^.*:err:eventlog:ReportEventW L"\(.*\)"\r\{0,1\}$/E \1/p'
}
# The same with the time stamp of each event first.
kw_timed_events() {
  tail -n +"$((KW_MARK + 1))" "$KW_EVENTS" |
    sed -n -e 's/^\([0-9.]*\):.*:\(warn\|err\|trace\):eventlog:ReportEventW L"\(.*\)"\r\{0,1\}$/\1 \3/p'
}
# Status reports of the service's process since the mark: "state controls win32exit checkpoint".
kw_status_reports() {
  local pid
  pid=$(tail -n +"$((KW_MARK + 1))" "$KW_EVENTS" | sed -n 's/^[0-9.]*:\([0-9a-f]*\):.*ReportEventW L"Main: Entry".*/\1/p' | head -n 1)
  [ -n "$pid" ] || return 0
  tail -n +"$((KW_MARK + 1))" "$KW_EVENTS" |
    sed -n "s/^[0-9.]*:$pid:[0-9a-f]*:trace:service:SetServiceStatus [0-9A-Fa-f]* \([^ ]*\) \([^ ]*\) \([^ ]*\) \([^ ]*\) \([^ ]*\) \([^ ]*\) \([^ ]*\)\r\{0,1\}$/\1 \2 \3 \4 \5 \6 \7/p"
}
# Worker events only (the frame's are left out).
kw_worker_events() { kw_events | grep -v -e '^I Main: ' -e '^I ServiceMain: ' -e '^I ServiceCtrlHandler: ' -e '^I ServiceWorkerThread: Exit$'; }

# kw_wait_count WHAT COUNT SECONDS COMMAND...: until COMMAND prints a number of at least COUNT;
# after SECONDS a failure naming WHAT.
kw_wait_count() {
  local what=$1 count=$2 deadline=$((SECONDS + $3))
  shift 3
  while [ "$("$@")" -lt "$count" ]; do
    [ $SECONDS -lt $deadline ] || { kw_fail "timed out waiting for $what"; return 1; }
    sleep 0.05
  done
}
kw_count_events() { kw_events | grep -c -F -x -- "$1"; }
kw_count_lines() { cat "$1" 2>/dev/null | wc -l; }

# kw_wait_for PATTERN COUNT SECONDS: until COUNT events (grep -F -x on "T text") have come.
kw_wait_for() { kw_wait_count "'$1' x$2" "$2" "$3" kw_count_events "$1"; }

# kw_wait_for_lines FILE COUNT SECONDS: until FILE holds COUNT lines.
kw_wait_for_lines() { kw_wait_count "$2 lines in $1" "$2" "$3" kw_count_lines "$1"; }

kw_query_state() { kw_sc query "$KW_SERVICE" | sed -n 's/^ *STATE *: *\([0-9]*\).*/\1/p'; }

# kw_sc_until STATE COMMAND...: runs sc COMMAND; when sc fails while the service is still in STATE
# (the request never reached it: under Wine a program start now and then fails on a busy
# machine), runs it again, three times at most. False when it never succeeded.
kw_sc_until() {
  local state=$1 attempt
  shift
  for attempt in 1 2 3; do
    kw_wine sc "$@" >/dev/null 2>&1 && return 0
    [ "$(kw_query_state)" = "$state" ] || return 0
  done
  return 1
}

# Starts the service and waits until its worker runs.
kw_start() {
  kw_mark
  kw_sc_until 1 start "$KW_SERVICE" || kw_fail "sc start failed"
  kw_wait_for 'I ServiceMain: Waiting for Worker Thread to complete' 1 20
}

# Asks for a stop and waits until the process has ended.
kw_stop() {
  kw_sc_until 4 stop "$KW_SERVICE" || kw_fail "sc stop failed"
  kw_wait_for 'I Main: Exit' 1 "${1:-30}"
  local state
  state=$(kw_query_state)
  [ "$state" = 1 ] || kw_fail "state after stop is '$state', not 1 (STOPPED)"
}

# The daily log's messages (the text after "line N: "), as UTF-8.
kw_daily_messages() {
  cat "$KW_DIR"/logKeelwatch_*.txt 2>/dev/null | iconv -f CP1252 -t UTF-8 | tr -d '\r' |
    sed -n 's/^[0-9]*\[INFO\]\t[0-9-]* [0-9:]*: file Manterconexao, function \([A-Za-z:]*\), line \([0-9]*\): \(.*\)$/\1 \2 \3/p'
}

# kw_check_cycle DESCRIPTION EVENTS PATTERN-LINES MIN-REPEATS: the events are the pattern repeated,
# cut anywhere, at least MIN-REPEATS times whole.
kw_check_cycle() {
  local events=$2 pattern=$3 min=$4
  local -a ev pat
  mapfile -t ev <<<"$events"
  mapfile -t pat <<<"$pattern"
  local n=${#pat[@]} i
  if [ -z "$events" ] || [ ${#ev[@]} -lt $((n * min)) ]; then
    kw_fail "$1: only ${#ev[@]} events"
    printf '%s\n' "$events" >&2
    return
  fi
  for i in "${!ev[@]}"; do
    if [ "${ev[$i]}" != "${pat[$((i % n))]}" ]; then
      kw_fail "$1: event $i is '${ev[$i]}', expected '${pat[$((i % n))]}'"
      printf '%s\n' "$events" >&2
      return
    fi
  done
}
