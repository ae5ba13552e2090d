#!/usr/bin/env bash
# Runs bench_capture on the host as it is and then with every core kept busy by a stand-in
# load (one `yes` loop per processor, bounded in time and killed at the end).
# BUILD_DIR as for scripts/build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DWC_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j4 --target bench_capture >/dev/null

echo "== host as it is (load $(cut -d' ' -f1 /proc/loadavg))"
"$BUILD_DIR/bench/bench_capture"

pids=()
stop() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap stop EXIT
for _ in $(seq "$(nproc)"); do
  timeout 120 yes >/dev/null &
  pids+=($!)
done
sleep 1
echo "== every core loaded by $(nproc) yes loops (load $(cut -d' ' -f1 /proc/loadavg))"
"$BUILD_DIR/bench/bench_capture"
