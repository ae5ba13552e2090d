#!/usr/bin/env bash
# Copies a 200 MB file with the installer's CopyFiles (40960-byte blocks through the virtual
# PC's DOS) and with cp, and prints both times and their ratio, median of 5 (aim: CopyFiles within 1.15x).
# cp copies inside the kernel (copy_file_range); dd with the same 40960-byte blocks through a
# user-space buffer is shown as well, as the floor for a copy that reads and writes blocks.
# Arguments: the size in MB (default 200). BUILD_DIR as for scripts/build; TMPDIR for the files.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
MB=${1:-200}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DWC_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j4 --target bench_copy >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/bench_copy.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/cp" "$work/dd" "$work/install"
head -c "$((MB * 1024 * 1024))" /dev/urandom >"$work/src/BIG.BIN"
cat "$work/src/BIG.BIN" >/dev/null  # both copies read from the page cache

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }
# The median and the largest of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }
largest() { printf '%s\n' "$@" | sort -g | tail -1; }

t_cp=()
t_dd=()
t_install=()
for _ in 1 2 3 4 5; do
  rm -f "$work/cp/BIG.BIN" "$work/dd/BIG.BIN" "$work/install/BIG.BIN"
  start=$(date +%s.%N)
  cp "$work/src/BIG.BIN" "$work/cp/BIG.BIN"
  end=$(date +%s.%N)
  t_cp+=("$(seconds "$start" "$end")")
  start=$(date +%s.%N)
  dd if="$work/src/BIG.BIN" of="$work/dd/BIG.BIN" bs=40960 status=none
  end=$(date +%s.%N)
  t_dd+=("$(seconds "$start" "$end")")
  t_install+=("$("$BUILD_DIR/bench/bench_copy" "$work/src" BIG.BIN "$work/install")")
  cmp -s "$work/src/BIG.BIN" "$work/install/BIG.BIN" || { echo "the copy differs" >&2; exit 1; }
done
printf 'file: %d MB, median (max) of 5\n' "$MB"
printf 'cp:        %s s (%s)\n' "$(median "${t_cp[@]}")" "$(largest "${t_cp[@]}")"
printf 'dd 40960:  %s s (%s)\n' "$(median "${t_dd[@]}")" "$(largest "${t_dd[@]}")"
printf 'CopyFiles: %s s (%s)\n' "$(median "${t_install[@]}")" "$(largest "${t_install[@]}")"
ratios=()
for i in 0 1 2 3 4; do ratios+=("$(awk -v a="${t_install[$i]}" -v b="${t_cp[$i]}" 'BEGIN { print a / b }')"); done
printf 'ratio:     %s (max %s; aim: median at most 1.15)\n' "$(median "${ratios[@]}")" "$(largest "${ratios[@]}")"
