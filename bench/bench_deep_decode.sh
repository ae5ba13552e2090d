#!/usr/bin/env bash
# The UART decode of a deep file, wavecap against sigrok-cli on the same file: a generated
# SAMPLES-sample (default 10 000 000) UART stream at 115200 baud sampled at 1 MHz, as a VCD and
# as the .sr file sigrok-cli makes of it. For each file both sides run in turn RUNS times
# (default 3): `wavecap --batch decode FILE --decoder uart:rx=CH1:baudrate=115200` against
# `sigrok-cli -i FILE -P uart:rx=rx:baudrate=115200 -A uart`. The table gives the median wall
# time and the peak resident memory (GNU time's %M, the most of the runs) of both and the ratio
# of the medians. Before it times anything it checks that both sides give the same annotations.
#
# BUILD_DIR is the Release build directory (default build-release-bench, configured and built
# here); BUILD_JOBS the parallel jobs of the build (default 4); TMPDIR for the files.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release-bench}
RUNS=${RUNS:-3}
SAMPLES=${SAMPLES:-10000000}
for tool in sigrok-cli python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench_deep_decode: $tool is not installed (scripts/setup)" >&2; exit 1; }
done
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DWC_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"${BUILD_JOBS:-4}" --target wavecap wc_decode_library >/dev/null
W=$(cd "$BUILD_DIR" && pwd)/src/apps/wavecap
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_deep_decode.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C HOME=$work
cd "$work"

python3 - "$SAMPLES" <<'EOF'
import random, sys
random.seed(1)
n = int(sys.argv[1]); bit = 1e6 / 115200
with open("uart.vcd", "w") as f:
    f.write("$timescale 1 us $end\n$scope module top $end\n$var wire 1 ! rx $end\n"
            "$upscope $end\n$enddefinitions $end\n#0\n1!\n")
    t, level = 100.0, 1
    while t + 12 * bit < n:
        b = random.randrange(256)
        for i, v in enumerate([0] + [(b >> k) & 1 for k in range(8)] + [1]):
            if v != level:
                f.write("#%d\n%d!\n" % (int(t + i * bit), v))
                level = v
        t += 10 * bit + random.randrange(20)
    f.write("#%d\n" % n)
EOF
sigrok-cli -I vcd -i uart.vcd -o uart.sr

ours() { "$W" --batch decode "$1" --decoder uart:rx=CH1:baudrate=115200 "${@:2}"; }
theirs() {
  local input=(-i "$1")
  [[ $1 == *.vcd ]] && input=(-I vcd -i "$1")
  sigrok-cli "${input[@]}" -P uart:rx=rx:baudrate=115200 -A uart "${@:2}"
}

printf '%-10s %12s %12s %7s %14s %14s\n' file wavecap_s sigrok_s ratio wavecap_rss_kB sigrok_rss_kB
for file in uart.vcd uart.sr; do
  ours "$file" --format csv | tail -n +2 | awk -F, '{print $2"-"$3" uart-1: "$6}' >ours.txt
  theirs "$file" --protocol-decoder-samplenum >theirs.txt
  cmp -s ours.txt theirs.txt || { echo "bench_deep_decode: $file: the annotations differ" >&2; exit 1; }
  input=(-i "$file")
  [[ $file == *.vcd ]] && input=(-I vcd -i "$file")
  wt=() st=() wr=0 sr=0
  for ((i = 0; i < RUNS; i++)); do
    /usr/bin/time -f '%e %M' -o t.w "$W" --batch decode "$file" --decoder uart:rx=CH1:baudrate=115200 >/dev/null
    /usr/bin/time -f '%e %M' -o t.s sigrok-cli "${input[@]}" -P uart:rx=rx:baudrate=115200 -A uart >/dev/null
    read -r e m <t.w; wt+=("$e"); ((m > wr)) && wr=$m
    read -r e m <t.s; st+=("$e"); ((m > sr)) && sr=$m
  done
  python3 - "$file" "$wr" "$sr" "${wt[*]}" "${st[*]}" <<'EOF'
import statistics, sys
f, wr, sr, wt, st = sys.argv[1:]
w = statistics.median(map(float, wt.split())); s = statistics.median(map(float, st.split()))
print("%-10s %12.2f %12.2f %7.2f %14s %14s" % (f, w, s, w / s, wr, sr))
EOF
done
