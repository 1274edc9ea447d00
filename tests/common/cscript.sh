# Sourced by shell tests: runs Windows-side scripts and programs in the build tree's prefix.
# Needs WINE_RUN, BIN_DIR, WINEPREFIX (set by ctest).

# The Windows path of a Linux path (through Wine's Z: drive).
winpath() {
  local p
  p=$(readlink -f "$1")
  printf 'Z:%s' "${p//\//\\}"
}

# Runs a script with cscript; fails unless it printed its last line SENTINEL and ended with code 0.
# Output (without the sentinel) goes to stdout.
run_script() {
  local script=$1 out rc
  out=$("$WINE_RUN" cscript.exe //nologo "$(winpath "$script")" 2>/dev/null) && rc=0 || rc=$?
  out=$(printf '%s' "$out" | tr -d '\r')
  if [ "$(printf '%s\n' "$out" | tail -n 1)" != "SENTINEL" ]; then
    printf '%s\n' "$out" >&2
    echo "script $script did not reach its end" >&2
    return 1
  fi
  printf '%s\n' "$out" | sed '$d'
  return "$rc"
}

# The Linux path of c:\VARMO in the prefix (Windows names are case-insensitive).
varmo_dir() {
  local d
  d=$(find "$WINEPREFIX/drive_c" -maxdepth 1 -iname varmo -print -quit 2>/dev/null)
  printf '%s' "${d:-$WINEPREFIX/drive_c/varmo}"
}
