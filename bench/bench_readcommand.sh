#!/usr/bin/env bash
# Builds bench_readcommand and prints what wavecap's ReadCommand costs while it waits for a
# command under the real clock (aim: CPU under 1 % of one core). Arguments: the seconds to
# wait (default 5). BUILD_DIR as for scripts/build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DWC_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j4 --target bench_readcommand >/dev/null
"$BUILD_DIR/bench/bench_readcommand" "${1:-5}"
