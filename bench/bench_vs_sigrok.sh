#!/usr/bin/env bash
# Whole processes of the suite against sigrok-cli doing the same work, on the Release build, in
# one run: each pair runs in turn (wavecap, sigrok-cli, wavecap, ...) RUNS times, and the table
# gives for each row the median and min-max wall time of both, the ratio of the medians (and the
# median of the pairwise ratios), the peak resident memory of both and its ratio, how many shared
# libraries each process loads, and the figure to reach.
#
# The rows:
#   device capture at 1 MHz and at the demo device's fastest rate (1 GHz): `wavecap --batch
#     capture --probe sigrok:demo --timebase 1|0.001 --samples 40000 --vcd` against `sigrok-cli
#     -d demo --samples 40000 --config samplerate=1m|1g -C D0,D1,D2,D3 -O vcd` (the same four
#     channels; wavecap's whole start, with its calibration, is in its time);
#   the start against `sigrok-cli --version`: `wavecap --version`, `wavecap --batch export CAP
#     --csv`, and helpmake and the installer in a terminal: each runs on a pseudo terminal of
#     80x25 until its first screen is out (helpmake's file dialog listing GUIDE.HL0, the
#     installer's help window and its key line), is then typed Ctrl-C and ends; the time is from
#     its start to its end, and the time of the first screen is noted below the table;
#   each format, exported from and imported into a capture file of 40 001 samples, against
#     sigrok-cli converting the same samples: VCD and CSV export against sigrok-cli writing them
#     from the capture's .sr file, .sr export and VCD import against sigrok-cli turning the VCD
#     into .sr, .sr import against sigrok-cli turning the .sr into VCD;
#   the UART decode of bench_decode.sh (40 000 samples) against `sigrok-cli -P uart`.
# Before it times anything it checks that both sides do the same work: the device captures hold
# the same levels (wavecap's samples are the first of sigrok-cli's), every file of the format rows
# holds the capture's 40 001 samples on both sides, and both decoders give the same annotations.
#
# Times are wall times of the whole process, from before its start to its end, taken by a small
# python3 timer (bench/bench_vs_sigrok.py); the timer's own cost of starting a process (/bin/true)
# is printed too, and is in both sides' times. Peak memory is GNU time's %M (maximum resident set)
# in RSS_RUNS more runs of each in turn (a process the python3 timer starts itself would count the
# timer's own pages in its maximum, as Linux keeps it across exec); libraries are the shared objects the dynamic loader maps
# in one more run (LD_DEBUG=files, those opened with dlopen included), and ldd's count of those a
# program is linked with is printed below. bench/bench_sigrok.cpp still gives the capture step
# alone (Start to the file written, inside one process).
#
# RUNS (default 7) and RSS_RUNS (default 3) set the runs; BUILD_DIR the Release build directory
# (default build-release-bench, configured and built here); BUILD_JOBS the parallel jobs of the
# build (default 4); TMPDIR for the files. Takes about two minutes with RUNS=7.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
BUILD_DIR=${BUILD_DIR:-build-release-bench}
export RUNS=${RUNS:-7} RSS_RUNS=${RSS_RUNS:-3}
for tool in sigrok-cli python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench_vs_sigrok: $tool is not installed (scripts/setup)" >&2; exit 1; }
done
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DWC_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"${BUILD_JOBS:-4}" --target wavecap wavecap_help helpmake install_de \
  install_example install_example_help >/dev/null
build=$(cd "$BUILD_DIR" && pwd)
bin=$build/src/apps
W=$bin/wavecap
S=$(command -v sigrok-cli)
timer=(python3 "$src/bench/bench_vs_sigrok.py")

work=$(mktemp -d "${TMPDIR:-/tmp}/bench_vs_sigrok.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C WORK=$work HOME=$work  # C: is the work directory; nothing lands in the real home
cd "$work"
fail() { echo "bench_vs_sigrok: $*" >&2; exit 1; }

# The inputs: a capture of the simulated probe (40 001 samples with the ring full), its VCD and .sr,
# a help source for helpmake, a copy of the example distribution, and the UART capture.
"$W" --batch capture --virtual-clock --timebase 10 --trigger channel:C4+ --out cap --vcd cap.vcd \
  --sr cap.sr >capture.txt
grep -qx 'samples: 40001' capture.txt || fail "the capture has not 40001 samples: $(cat capture.txt)"
# sigrok-cli reads a VCD at its timescale's rate: one sample per period needs downsample=N.
period_us=$(sed -n 2p cap | tr -d ' \r')
downsample=$(awk -v p="$period_us" '/^\$timescale/ {
  u = $3; f = (u == "s") ? 1e6 : (u == "ms") ? 1e3 : (u == "us") ? 1 : (u == "ns") ? 1e-3 : 1e-6
  printf "%d", p / ($2 * f) + 0.5; exit }' cap.vcd)
mkdir hm && printf 'A help source\r\nof two lines\r\n' >hm/GUIDE.HL0
cp -r "$build/examples/install" dist
awk -v n=40000 -f "$src/bench/uart_capture.awk" >uart.cap
"$W" --batch export uart.cap --vcd uart.vcd >/dev/null

# The same work on both sides.
same() { "${timer[@]}" same "$@" || fail "$1 and $2 do not hold the same samples"; }
"$W" --batch capture --probe sigrok:demo --timebase 1 --samples 40000 --out dev1 --vcd dev1.vcd >/dev/null
"$S" -d demo --samples 40000 --config samplerate=1m -C D0,D1,D2,D3 -O vcd -o cli1.vcd
read -r n1 m1 < <(same dev1.vcd cli1.vcd --prefix)
"$W" --batch capture --probe sigrok:demo --timebase 0.001 --samples 40000 --out devf --vcd devf.vcd >/dev/null
"$S" -d demo --samples 40000 --config samplerate=1g -C D0,D1,D2,D3 -O vcd -o clif.vcd
read -r nf mf < <(same devf.vcd clif.vcd --prefix)
"$W" --batch export cap --vcd out.vcd >/dev/null
"$W" --batch export cap --csv out.csv >/dev/null
"$W" --batch export cap --sr out.sr >/dev/null
"$W" --batch import cap.vcd --out imp_vcd >/dev/null
"$W" --batch import cap.sr --out imp_sr >/dev/null
"$S" -i cap.sr -O vcd -o cli.vcd
"$S" -i cap.sr -O csv -o cli.csv
"$S" -I "vcd:downsample=$downsample" -i cap.vcd -o cli.sr
for f in out.vcd out.csv out.sr imp_vcd imp_sr cli.vcd cli.csv cli.sr; do
  same "$f" cap >/dev/null
done
decoder=uart:rx=CH1:baudrate=9600
"$W" --batch decode uart.cap --decoder "$decoder" --format csv |
  awk -F, 'NR > 1 { t = $6; for (i = 7; i <= NF; i++) t = t "," $i
                    gsub(/^"|"$/, "", t); gsub(/""/, "\"", t)
                    print $2 "-" $3 " " $4 ": " t }' | sort >ours
"$S" -i uart.vcd -P "$decoder" -A uart --protocol-decoder-samplenum |
  sed 's/^\([0-9]*-[0-9]*\) \([a-z0-9_]*\)-[0-9]*: /\1 \2: /' | sort >theirs
cmp -s ours theirs || fail "wavecap and sigrok-cli give different UART annotations"
[ -s ours ] || fail "no UART annotations"
echo "the same work: device captures of $n1 (1 MHz) and $nf (1 GHz) samples, the first of" \
  "sigrok-cli's $m1 and $mf; 40001 samples in every exported and imported file on both sides" \
  "(sigrok-cli reads the VCD with downsample=$downsample); $(wc -l <ours) UART annotations alike"

# The rows: work, time target, memory target, then wavecap's command and sigrok-cli's.
: >rows
words() {
  local w out=()
  for w; do out+=("$(printf %q "$w")"); done
  echo "${out[*]}"
}
row() {
  local name=$1 t=$2 m=$3 a=()
  shift 3
  while [ "$1" != -- ]; do
    a+=("$1")
    shift
  done
  shift
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$t" "$m" "$(words "${a[@]}")" "$(words "$@")" >>rows
}
row "device capture, 1 MHz" 1.1 1.2 \
  "$W" --batch capture --probe sigrok:demo --timebase 1 --samples 40000 --out dev1 --vcd dev1.vcd -- \
  "$S" -d demo --samples 40000 --config samplerate=1m -C D0,D1,D2,D3 -O vcd -o cli1.vcd
row "device capture, 1 GHz (fastest)" 1.1 1.2 \
  "$W" --batch capture --probe sigrok:demo --timebase 0.001 --samples 40000 --out devf --vcd devf.vcd -- \
  "$S" -d demo --samples 40000 --config samplerate=1g -C D0,D1,D2,D3 -O vcd -o clif.vcd
row "--version" 1.0 1.2 "$W" --version -- "$S" --version
row "export CAP --csv vs --version" 1.0 1.2 "$W" --batch export cap --csv out.csv -- "$S" --version
row "helpmake start vs --version" 1.0 1.2 \
  "cd=$work/hm" "tty=GUIDE.HL0,ABBRUCH" "$bin/helpmake" --terminal -- "$S" --version
row "install start vs --version" 1.0 1.2 \
  "cd=$work/dist" "tty=Installieren,ersten" "$bin/install" --terminal -- "$S" --version
row "VCD export (vs .sr -> VCD)" 1.0 1.2 "$W" --batch export cap --vcd out.vcd -- \
  "$S" -i cap.sr -O vcd -o cli.vcd
row "CSV export (vs .sr -> CSV)" 1.0 1.2 "$W" --batch export cap --csv out.csv -- \
  "$S" -i cap.sr -O csv -o cli.csv
row ".sr export (vs VCD -> .sr)" 1.0 1.2 "$W" --batch export cap --sr out.sr -- \
  "$S" -I "vcd:downsample=$downsample" -i cap.vcd -o cli.sr
row "VCD import (vs VCD -> .sr)" 1.0 1.2 "$W" --batch import cap.vcd --out imp_vcd -- \
  "$S" -I "vcd:downsample=$downsample" -i cap.vcd -o cli.sr
row ".sr import (vs .sr -> VCD)" 1.0 1.2 "$W" --batch import cap.sr --out imp_sr -- \
  "$S" -i cap.sr -O vcd -o cli.vcd
row "decode, UART, 40000 samples" - - \
  "$W" --batch decode uart.cap --decoder "$decoder" --format csv -- \
  "$S" -i uart.vcd -P "$decoder" -A uart --protocol-decoder-samplenum

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
"${timer[@]}" run rows
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
linked() { ldd "$1" | grep -vc 'linux-vdso'; }
echo "linked (ldd): wavecap $(linked "$W"), helpmake $(linked "$bin/helpmake")," \
  "install $(linked "$bin/install"), sigrok-cli $(linked "$S")"
