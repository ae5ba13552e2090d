#!/usr/bin/env bash
# Decodes a 40 000-sample UART capture (9600 baud 8N1 on CH1, 10 us per sample) with
# `wavecap --batch decode` and the same capture, exported to VCD, with `sigrok-cli -P uart`;
# checks that both give the same annotations at the same samples and prints the median of 5
# runs of each and their ratio (wavecap / sigrok-cli; both start libsigrokdecode and its Python
# once per run, so the ratio shows what reading the capture and the batch command add).
# Arguments: the number of samples (default 40000). BUILD_DIR as for scripts/build; TMPDIR for
# the files.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
SAMPLES=${1:-40000}
command -v sigrok-cli >/dev/null || { echo "sigrok-cli is not installed (scripts/setup)" >&2; exit 1; }
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j4 --target wavecap >/dev/null
wavecap="$BUILD_DIR/src/apps/wavecap"

work=$(mktemp -d "${TMPDIR:-/tmp}/bench_decode.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
awk -v n="$SAMPLES" -f bench/uart_capture.awk >"$work/cap"
"$wavecap" --batch export "$work/cap" --vcd "$work/cap.vcd" >/dev/null

decoder=uart:rx=CH1:baudrate=9600
run_wavecap() { "$wavecap" --batch decode "$work/cap" --decoder "$decoder" --format csv; }
run_sigrok() {
  sigrok-cli -i "$work/cap.vcd" -P "$decoder" -A uart --protocol-decoder-samplenum
}
# Both as "START-END uart: TEXT", sorted.
run_wavecap | awk -F, 'NR > 1 { t = $6; for (i = 7; i <= NF; i++) t = t "," $i
                                gsub(/^"|"$/, "", t); gsub(/""/, "\"", t)
                                print $2 "-" $3 " " $4 ": " t }' | sort >"$work/ours"
run_sigrok | sed 's/^\([0-9]*-[0-9]*\) \([a-z0-9_]*\)-[0-9]*: /\1 \2: /' | sort >"$work/theirs"
if ! cmp -s "$work/ours" "$work/theirs"; then
  echo "wavecap and sigrok-cli give different annotations:" >&2
  diff "$work/ours" "$work/theirs" | head -20 >&2
  exit 1
fi
bytes=$(grep -c ' uart: [0-9A-F][0-9A-F]$' "$work/ours" || true)

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
time_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  seconds "$start" "$end"
}
ours=$(for _ in 1 2 3 4 5; do time_of run_wavecap; done | median)
theirs=$(for _ in 1 2 3 4 5; do time_of run_sigrok; done | median)
printf 'capture: %d samples at 10 us, %d bytes decoded, %d annotations, the same in both\n' \
  "$SAMPLES" "$bytes" "$(wc -l <"$work/ours")"
printf 'wavecap --batch decode: %.3f s (median of 5)\n' "$ours"
printf 'sigrok-cli -P uart:     %.3f s (median of 5)\n' "$theirs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio wavecap/sigrok-cli: %.2f\n", a / b }'
