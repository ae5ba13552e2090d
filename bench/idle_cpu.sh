#!/usr/bin/env bash
# Builds bench_idle and prints what an idle program costs under the real clock (target: CPU
# under 1 % of one core, keys seen within about 1 ms). Arguments: the seconds to run (default 3).
# BUILD_DIR as for scripts/build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DWC_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j4 --target bench_idle >/dev/null
"$BUILD_DIR/bench/bench_idle" "${1:-3}"
