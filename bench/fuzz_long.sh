#!/usr/bin/env bash
# Runs every fuzz target for a long time, all in parallel, and prints each one's executions and
# findings. Builds the clang fuzz build first (build-fuzz, or FUZZ_BUILD_DIR).
#   bench/fuzz_long.sh [minutes per target, default 30] [target ...]
# New inputs go to a working corpus (FUZZ_WORK, default build-fuzz/fuzz-work/<target>); the
# committed seeds in fuzz/corpus/<target> are only read. Findings land in
# FUZZ_WORK/findings/<target>/ (crash-*, timeout-*, leak-*, oom-*).
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-30}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}
work=${FUZZ_WORK:-$build/fuzz-work}
jobs=$(nproc 2>/dev/null || echo 2)
(( jobs > 4 )) && jobs=4
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWC_FUZZ=ON \
  -DWC_BENCH=OFF -DWC_SDL=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_all >/dev/null
targets=("$@")
if (( ${#targets[@]} == 0 )); then
  for f in fuzz/fuzz_*.cpp; do
    n=$(basename "$f" .cpp)
    [[ $n == fuzz_machine ]] || targets+=("$n")
  done
fi
export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp:print_suppressions=0"
pids=()
for n in "${targets[@]}"; do
  mkdir -p "$work/$n" "$work/findings/$n"
  "$build/fuzz/$n" -max_total_time=$((minutes * 60)) -rss_limit_mb=2048 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$work/findings/$n/" \
    "$work/$n" "fuzz/corpus/$n" >"$work/$n.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do wait "${pids[$i]}" || status=1; done
printf '%-22s %14s %8s %s\n' target executions exec/s findings
for n in "${targets[@]}"; do
  log="$work/$n.log"
  execs=$(awk '/stat::number_of_executed_units:/ {n = $2} END {print n}' "$log")
  rate=$(awk '/stat::average_exec_per_sec:/ {n = $2} END {print n}' "$log")
  found=$(find "$work/findings/$n" -type f | wc -l)
  printf '%-22s %14s %8s %s\n' "$n" "${execs:-?}" "${rate:-?}" "$found"
  grep -m3 -E 'FINDING|ERROR: |runtime error' "$log" | sed 's/^/    /' || true
done
exit $status
