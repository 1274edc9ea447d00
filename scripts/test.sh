#!/usr/bin/env bash
# Sets up this machine, builds everything and runs the whole test suite under Wine. Afterwards it
# names the reason of every skipped test, stops the Wine prefixes the tests used and fails when a
# process of one of them is still running.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
build=$(cd "${BUILD_DIR:-build}" && pwd -P)
# The build tree's prefix, whatever the caller's environment names: the tests register classes and
# write c:\VARMO there (wine-run.sh keeps to it too; tests that need a prefix of their own name it).
export WINEPREFIX=$build/wineprefix

# Wine processes (the server and Windows programs) whose prefix lies in the build tree:
# "pid prefix command", one a line.
wine_processes() {
  local environ pid exe prefix
  for environ in $(grep -lsz '^WINEPREFIX=' /proc/[0-9]*/environ); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    case $exe in */wine*) ;; *) continue ;; esac
    prefix=$(tr '\0' '\n' 2>/dev/null <"$environ" | sed -n 's/^WINEPREFIX=//p' | head -n 1) || continue
    [ -n "$prefix" ] || continue
    prefix=$(realpath -m -- "$prefix")
    case $prefix/ in
      "$build"/*) printf '%s %s %s\n' "$pid" "$prefix" "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")" ;;
    esac
  done
}

stop_prefix() {
  WINEPREFIX=$1 wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$1 timeout 30 wineserver -w >/dev/null 2>&1 || true
}

# Stops the build tree's prefix and every other prefix in the build tree that still runs, then
# waits a little for their programs to end. Fails, naming them, when any is left.
stop_prefixes() {
  local prefix left deadline=$((SECONDS + 10))
  stop_prefix "$build/wineprefix"
  for prefix in $(wine_processes | cut -d' ' -f2 | sort -u); do
    echo "A Wine prefix of the tests was still running: $prefix" >&2
    stop_prefix "$prefix"
  done
  while left=$(wine_processes) && [ -n "$left" ]; do
    [ $SECONDS -lt $deadline ] || break
    sleep 0.2
  done
  [ -n "$left" ] || return 0
  echo "Wine processes left running after the prefixes were stopped (pid prefix command):" >&2
  printf '%s\n' "$left" >&2
  return 1
}

# ctest prints no output of a skipped test: name the reason of each test that its summary lists as
# skipped, from the run's log (a "SKIP: " line of a script, or the message of a GoogleTest skip).
skip_reasons() {  # ctest's output
  local log=$build/Testing/Temporary/LastTest.log
  local skipped
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1")
  [ -n "$skipped" ] && [ -f "$log" ] || return 0
  echo "Reasons of skipped tests:"
  SKIPPED=$skipped awk '
    BEGIN { n = split(ENVIRON["SKIPPED"], list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
    { sub(/\r$/, "") }
    !(name in wanted) { prev = $0; next }
    /^SKIP: / && !(name in said) { said[name] = substr($0, 7) }
    prev ~ /: Skipped$/ && !(name in said) { said[name] = $0 }
    { prev = $0 }
    END { for (i = 1; i <= n; i++) print "  " list[i] ": " (list[i] in said ? said[list[i]] : "(no reason given)") }
  ' "$log"
}

trap 'stop_prefix "$build/wineprefix"' EXIT
out=$(mktemp)
status=0
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 900) | tee "$out" || status=$?
skip_reasons "$out"
rm -f "$out"
stop_prefixes || status=1
exit "$status"
