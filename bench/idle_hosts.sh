#!/usr/bin/env bash
# What each program costs while it waits at its screens with nothing pressed: starts it on the
# window host (under Xvfb) and on the terminal host (in tmux, 80x25), lets it settle for 5 s,
# then prints its CPU time over the next 10 s (utime + stime of /proc/PID/stat, all threads) as
# a share of one core (aim: at most 1 %). Then bench_idle measures how long a key posted by
# another thread takes to reach a program halted in its wait (aim: at most 10 ms), and
# bench_levels how often wavecap's level indicators change on the window's screen with the
# simulated probe's changing input (aim: at least 5 a second).
# Arguments: the cases to run (default all): wavecap-window install-window install-terminal
# helpmake-window helpmake-terminal. SETTLE and MEASURE change the 5 s and 10 s. BUILD_DIR as
# for scripts/build; the programs must be built (scripts/build), the benchmarks are built here.
set -euo pipefail
cd "$(dirname "$0")/.."
suite=$PWD
BUILD_DIR=${BUILD_DIR:-build}
apps="$suite/$BUILD_DIR/src/apps"
SETTLE=${SETTLE:-5}
MEASURE=${MEASURE:-10}
hz=$(getconf CLK_TCK)
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(wavecap-window install-window install-terminal helpmake-window
  helpmake-terminal)
for p in wavecap install-en helpmake; do
  [ -x "$apps/$p" ] || { echo "idle_hosts: $apps/$p is not built" >&2; exit 1; }
done

work=$(mktemp -d)
display=":$((200 + RANDOM % 500))"
sock="idle-bench-$$"
xvfb_pid=""
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The distribution and the help sources the programs wait in.
cp -r "$suite/$BUILD_DIR/examples/install" "$work/dist"
mkdir "$work/help" "$work/home"
cp "$suite/help/wavecap.hl0" "$work/help/first.hl0"
cp "$suite/help/wavecap.hl0" "$work/help/second.hl0"
cp "$apps/wavecap.hlp" "$work/wavecap.hlp" 2>/dev/null || true

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# measure NAME PID: the CPU share of PID over MEASURE after SETTLE.
measure() {
  local name=$1 pid=$2 t0 t1
  sleep "$SETTLE"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$name: the program ended before the measurement" >&2
    return 1
  fi
  t0=$(ticks "$pid")
  sleep "$MEASURE"
  t1=$(ticks "$pid")
  awk -v n="$name" -v d=$((t1 - t0)) -v hz="$hz" -v s="$MEASURE" \
    'BEGIN { printf "%-20s CPU %5.2f %% of one core over %d s\n", n, 100 * d / hz / s, s }'
}

start_xvfb() {
  [ -n "$xvfb_pid" ] && return
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && return
    sleep 0.1
  done
  echo "idle_hosts: Xvfb did not start" >&2
  exit 1
}

# window NAME DIR PROGRAM ARGS...: the program in a window, measured, then ended.
window() {
  local name=$1 dir=$2
  shift 2
  start_xvfb
  (cd "$dir" && exec env DISPLAY="$display" SDL_AUDIODRIVER=dummy HOME="$work/home" "$@" \
    >/dev/null 2>&1) &
  local pid=$!
  measure "$name" "$pid" || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# terminal NAME DIR PROGRAM ARGS...: the program in an 80x25 tmux pane, measured, then ended.
terminal() {
  local name=$1 dir=$2
  shift 2
  local cmd
  cmd=$(printf '%q ' "$@")
  tmux -L "$sock" new-session -d -x 80 -y 25 -c "$dir" \
    "exec env HOME=$work/home TERM=xterm-256color $cmd"
  local pid
  pid=$(tmux -L "$sock" list-panes -F '#{pane_pid}' | head -1)
  measure "$name" "$pid" || true
  tmux -L "$sock" kill-server 2>/dev/null || true
}

for c in "${cases[@]}"; do
  case $c in
    wavecap-window) window "$c (main screen)" "$work" "$apps/wavecap" --window ;;
    install-window) window "$c (help)" "$work/dist" "$apps/install-en" --window ;;
    install-terminal) terminal "$c (help)" "$work/dist" "$apps/install-en" --terminal ;;
    helpmake-window) window "$c (dialog)" "$work/help" "$apps/helpmake" --window ;;
    helpmake-terminal) terminal "$c (dialog)" "$work/help" "$apps/helpmake" --terminal ;;
    *) echo "idle_hosts: unknown case $c" >&2; exit 2 ;;
  esac
done

cmake -S . -B "$BUILD_DIR" -DWC_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j4 --target bench_idle bench_levels >/dev/null
echo "key latency (a key posted by another thread, seen by the waiting program):"
"$suite/$BUILD_DIR/bench/bench_idle" 3 | sed 's/^/  /'
echo "level indicators in a window (Xvfb):"
"$suite/$BUILD_DIR/bench/bench_levels" 5 2>/dev/null | sed 's/^/  /'
