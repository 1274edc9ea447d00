#!/usr/bin/env bash
# sat_benchmark.exe --quick: it runs, and each sale's peak memory is at least the sale itself (the
# caller's argument alone is twice the sale), so that memory the process held before cannot hide the
# rise. No time is checked.
set -uo pipefail
out=$(timeout 280 "$WINE_RUN" "$BIN_DIR/sat_benchmark.exe" --quick 2>&1 | tr -d '\r')
rc=$?
printf '%s\n' "$out"
[ "$rc" = 0 ] || { echo "FAIL: sat_benchmark.exe ended with $rc" >&2; exit 1; }
peaks=$(sed -n 's/^ *peak private memory .*, \([0-9.]*\) times the sale$/\1/p' <<<"$out")
[ "$(wc -l <<<"$peaks")" = 3 ] || { echo "FAIL: not three peak lines" >&2; exit 1; }
low=$(awk '$1 < 1.0' <<<"$peaks")
[ -z "$low" ] || { echo "FAIL: a peak below the sale itself: $low times the sale" >&2; exit 1; }
echo "every peak at least the sale"
