#!/usr/bin/env bash
# Converts a help source of 200 000 lines (lengths 0..120, LF line ends) with helpc, the help
# compiler's conversion on the virtual PC, and with awk doing the same padding into 73-byte
# records; checks that both give the same bytes and prints both times and their ratio (aim:
# helpc at least half as fast as awk, i.e. a ratio of 2 or less). Where GNU time is installed
# it also prints helpc's peak memory for this source and for one ten times as long (the
# conversion streams, so the two should be alike).
# Arguments: the number of lines (default 200000). BUILD_DIR as for scripts/build; TMPDIR for
# the files.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
LINES=${1:-200000}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j4 --target helpc >/dev/null
helpc="$BUILD_DIR/src/apps/helpc"

work=$(mktemp -d "${TMPDIR:-/tmp}/bench_helpmake.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
make_source() {
  awk -v n="$1" 'BEGIN {
    s = "The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJ abcdefghij."
    s = s s
    for (i = 0; i < n; i++) print substr(s, 1 + i % 7, (i * 37) % 121)
  }' >"$2"
}
make_source "$LINES" "$work/SOURCE.HL0"
cat "$work/SOURCE.HL0" >/dev/null  # both read from the page cache

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }
least() { awk -v t="$1" -v b="$2" 'BEGIN { print (b == "" || t < b) ? t : b }'; }

best_awk=""
best_helpc=""
for _ in 1 2 3 4 5; do
  rm -f "$work/AWK.HLP" "$work/HELPC.HLP"
  start=$(date +%s.%N)
  awk '{ printf "%c%-72.72s", 72, $0 }' "$work/SOURCE.HL0" >"$work/AWK.HLP"
  end=$(date +%s.%N)
  best_awk=$(least "$(seconds "$start" "$end")" "$best_awk")
  start=$(date +%s.%N)
  "$helpc" "$work/SOURCE.HL0" "$work/HELPC.HLP"
  end=$(date +%s.%N)
  best_helpc=$(least "$(seconds "$start" "$end")" "$best_helpc")
  cmp -s "$work/AWK.HLP" "$work/HELPC.HLP" || { echo "helpc and awk differ" >&2; exit 1; }
done
printf 'source: %d lines, best of 5\n' "$LINES"
printf 'awk:   %.3f s\n' "$best_awk"
printf 'helpc: %.3f s\n' "$best_helpc"
awk -v h="$best_helpc" -v a="$best_awk" 'BEGIN { printf "ratio helpc/awk: %.2f (aim: 2 or less)\n", h / a }'

if [ -x /usr/bin/time ]; then
  make_source "$((LINES * 10))" "$work/LONG.HL0"
  for src in SOURCE LONG; do
    kb=$(/usr/bin/time -f %M "$helpc" "$work/$src.HL0" "$work/$src.HLP" 2>&1 >/dev/null | tail -1)
    printf 'peak memory, %s.HL0 (%s bytes): %s KiB\n' "$src" "$(stat -c %s "$work/$src.HL0")" "$kb"
  done
fi
