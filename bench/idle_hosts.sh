#!/usr/bin/env bash
# What each program costs while it waits at one of its screens with nothing pressed: starts it
# on the window host (under Xvfb, keys sent with xdotool) and on the terminal host (in tmux,
# 80x25, keys sent with tmux send-keys), types the keys that lead to the screen once it waits for
# its first key (its start-up and calibration done; a case whose program does not get there
# fails), lets it settle
# for 5 s, then prints its CPU time over the next 10 s (utime + stime of /proc/PID/stat, all
# threads) as a share of one core (aim: at most 1 %). One line for each case: program, host,
# screen, CPU. On the terminal the pane must show the screen's text before the measurement, or
# the case fails. Then bench_idle measures how long a key posted by another thread takes to
# reach a program halted in its wait (aim: at most 10 ms), and bench_levels how often wavecap's
# level indicators change on the window's screen with the simulated probe's changing input
# (aim: at least 5 a second).
# wavecap shows its graphics screen only in a window: on the terminal host it refuses to start,
# which the case wavecap-terminal checks (it prints no CPU share).
# Arguments: the cases to run (default all): PROGRAM-HOST runs every screen of that program on
# that host (wavecap-window install-window install-terminal helpmake-window helpmake-terminal
# wavecap-terminal), PROGRAM-HOST:SCREEN one screen (the names of the table below). SETTLE and
# MEASURE change the 5 s and 10 s; JOBS (default 1) measures that many cases at once, each
# program under an X server or tmux server of its own; SHOTS=DIR keeps a picture of each
# window case (xwd, from x11-apps) and the text of each terminal case there, taken at the start
# of the measurement. NOBENCH=1 leaves out bench_idle and bench_levels. BUILD_DIR as for
# scripts/build; the programs must be built (scripts/build), the benchmarks are built here.
set -euo pipefail
cd "$(dirname "$0")/.."
suite=$PWD
BUILD_DIR=${BUILD_DIR:-build}
case $BUILD_DIR in
  /*) build=$BUILD_DIR ;;
  *) build=$suite/$BUILD_DIR ;;
esac
apps="$build/src/apps"
SETTLE=${SETTLE:-5}
MEASURE=${MEASURE:-10}
JOBS=${JOBS:-1}
SHOTS=${SHOTS:-}
hz=$(getconf CLK_TCK)
for p in wavecap install-en helpmake; do
  [ -x "$apps/$p" ] || { echo "idle_hosts: $apps/$p is not built" >&2; exit 1; }
done
[ -z "$SHOTS" ] || mkdir -p "$SHOTS"

work=$(mktemp -d)
cleanup() {
  # Every case's program, X server and tmux server are children of its own subshell.
  jobs -p | xargs -r kill 2>/dev/null || true
  for s in "$work"/sock.*; do
    [ -e "$s" ] && tmux -L "$(cat "$s")" kill-server 2>/dev/null || true
  done
  for x in "$work"/xvfb.*; do
    [ -e "$x" ] && kill "$(cat "$x")" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The directories the programs wait in. wave: wavecap's, whose Load chooser lists "..", the
# drives A:, C:, D: and the function entry, in this order. dist: the example distribution.
# broken: a distribution whose third step fails (a file to delete that is not there), so that
# the installer shows its error screen. pwd: one that asks for the first password at once.
# done: one that only asks for the drive and the directory. help: two help sources for helpmake.
# steady: wavecap's directory with adr.dat naming a port no device answers, whose levels stay.
mkdir -p "$work/wave" "$work/help" "$work/home" "$work/broken" "$work/pwd" "$work/done" \
  "$work/steady"
cp "$apps/wavecap.hlp" "$work/wave/" 2>/dev/null || true
printf '888\r\n' >"$work/steady/adr.dat"
cp -r "$build/examples/install" "$work/dist"
cp "$work/dist/ih.hlp" "$work/broken/"
cp "$work/dist/ih.hlp" "$work/pwd/"
cp "$work/dist/ih.hlp" "$work/done/"
printf 'ti Done\r\ndr C\r\ndi DONE\r\n' >"$work/done/install.dat"
printf 'ti Broken\r\ndr C\r\ndi BROKEN\r\nli NOSUCH.TXT\r\n' >"$work/broken/install.dat"
printf 'ti Password\r\ndr C\r\ndi PWDTEST\r\npw\r\n' >"$work/pwd/install.dat"
cp "$suite/help/wavecap.hl0" "$work/help/first.hl0"
cp "$suite/help/wavecap.hl0" "$work/help/second.hl0"

# The screens: PROGRAM SCREEN DIR SHOWS KEYS... DIR is below the work directory; SHOWS is a
# text the terminal shows at that screen (_ for a blank; !TEXT: a text it does not show; - for
# the window-only program); KEYS are sent one by
# one: Enter Esc Up Down Left Right End F1..F10 S-F2 (Shift+F2), a single character, or
# text:WORD for a word typed at once.
screens() {
  cat <<'EOF'
wavecap main wave - 
wavecap main-steady-input steady - 
wavecap trigger-list wave - Enter
wavecap trigger-pattern wave - Enter Down Enter
wavecap trigger-channel wave - Enter Down Down Enter
wavecap timebase wave - Right Enter
wavecap byte-count wave - ?
wavecap sample-time-info wave - ? text:2000 Enter
wavecap help wave - F1
wavecap frequency wave - F2
wavecap channel-frequency wave - S-F2
wavecap pulse-count wave - F3
wavecap duty-cycle wave - F4
wavecap load-chooser wave - Right Down Enter
wavecap load-mask wave - Right Down Enter Down Down Down Down Enter
wavecap load-drive-error wave - Right Down Enter Down Enter
wavecap store-name wave - Right Down Down Enter
wavecap printer-error wave - Right Down Down Down Enter
wavecap speed-info wave - Right Down Down Down Down Down Enter
wavecap decoder-chooser wave - D
install help dist Hilfe 
install menu dist !Hilfe F10
install drive-prompt dist Drive F10 Enter
install directory-prompt dist Directory F10 Enter Enter
install finished done finished F10 Enter Enter Enter
install error-screen broken path F10 Enter Enter Enter
install password pwd First_Password F10 Enter Enter Enter
helpmake dialog help FIRST.HL0 
helpmake side-panel help Laufwerk Right
helpmake drive-list help │C:\ Right Enter
helpmake directory-list help │HELP Right Down Enter
helpmake selection help Auswahl Right Down Down Enter
EOF
}

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# at_first_wait PID: waits until the program waits for its first key (start-up and calibration
# done: a half second in which it used less than a tenth of a core), 30 s at most; false when
# it did not come there. Keys sent earlier would go to the calibration and be lost.
at_first_wait() {
  local pid=$1 t0 t1
  for _ in $(seq 60); do
    t0=$(ticks "$pid" 2>/dev/null) || return 1
    sleep 0.5
    t1=$(ticks "$pid" 2>/dev/null) || return 1
    (((t1 - t0) * 10 < hz / 2)) && return 0
  done
  return 1
}

# measure LABEL PID: the CPU share of PID over MEASURE after SETTLE.
measure() {
  local label=$1 pid=$2 t0 t1
  sleep "$SETTLE"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$label: the program ended before the measurement"
    return 1
  fi
  t0=$(ticks "$pid")
  sleep "$MEASURE"
  t1=$(ticks "$pid")
  awk -v n="$label" -v d=$((t1 - t0)) -v hz="$hz" -v s="$MEASURE" \
    'BEGIN { printf "%-40s CPU %5.2f %% of one core over %d s\n", n, 100 * d / hz / s, s }'
}

# xkey WINDOW KEY: one key to the window (focused first, as a user's click would).
xkey() {
  local win=$1 k=$2
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  case $k in
    text:*) xdotool type --delay 80 "${k#text:}" ;;
    Enter) xdotool key Return ;;
    Esc) xdotool key Escape ;;
    S-F2) xdotool key shift+F2 ;;
    ?) xdotool type "$k" ;;
    *) xdotool key "$k" ;;
  esac
}

# tkey SOCKET KEY: one key to the tmux pane.
tkey() {
  local sock=$1 k=$2
  case $k in
    text:*) tmux -L "$sock" send-keys -l "${k#text:}" ;;
    Esc) tmux -L "$sock" send-keys Escape ;;
    ?) tmux -L "$sock" send-keys -l "$k" ;;
    *) tmux -L "$sock" send-keys "$k" ;;
  esac
}

# window N PROGRAM SCREEN DIR KEYS...: the program in a window of an X server of its own.
window() {
  local n=$1 program=$2 screen=$3 dir=$4
  shift 4
  # A display number of this case's own: from this run's process id and the case's number.
  local label="$program window $screen" display=":$((1000 + ($$ % 300) * 100 + n))" xpid
  while [ -e "/tmp/.X11-unix/X${display#:}" ] || [ -e "/tmp/.X${display#:}-lock" ]; do
    display=":$((${display#:} + 30000))"
  done
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  echo "$xpid" >"$work/xvfb.$n"
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
  if ! [ -e "/tmp/.X11-unix/X${display#:}" ]; then
    echo "$label: Xvfb did not start on $display"
    return
  fi
  export DISPLAY=$display
  local bin=$program
  [ "$program" = install ] && bin=install-en
  # wavecap's printer is not ready, so that Print shows its error box.
  local opts=()
  [ "$program" = wavecap ] && opts=(--printer 1=none)
  (cd "$work/$dir" && exec env SDL_AUDIODRIVER=dummy HOME="$work/home" "$apps/$bin" --window \
    "${opts[@]}" >/dev/null 2>&1) &
  local pid=$! win=""
  for _ in $(seq 600); do
    win=$(xdotool search --pid "$pid" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    echo "$label: no window"
  elif ! at_first_wait "$pid"; then
    echo "$label: not at the screen (the program did not come to its first wait for a key)"
  else
    for k in "$@"; do
      xkey "$win" "$k"
      sleep 0.4
    done
    if [ -n "$SHOTS" ] && command -v xwd >/dev/null; then
      (sleep 1 && xwd -id "$win" -silent >"$SHOTS/$program-window-$screen.xwd") &
    fi
    measure "$label" "$pid" || true
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$xpid" 2>/dev/null || true
}

# terminal N PROGRAM SCREEN DIR SHOWS KEYS...: the program in an 80x25 pane of a tmux server
# of its own.
terminal() {
  local n=$1 program=$2 screen=$3 dir=$4 shows=$5
  shift 5
  local label="$program terminal $screen" sock="idle-bench-$$-$n" bin=$program
  [ "$program" = install ] && bin=install-en
  echo "$sock" >"$work/sock.$n"
  tmux -L "$sock" new-session -d -x 80 -y 25 -c "$work/$dir" \
    "exec env HOME=$work/home TERM=xterm-256color $apps/$bin --terminal"
  local pid
  pid=$(tmux -L "$sock" list-panes -F '#{pane_pid}' | head -1)
  at_first_wait "$pid" || true  # else the pane's text below tells
  for k in "$@"; do
    tkey "$sock" "$k"
    sleep 0.4  # so that Esc and the next key stay two keys
  done
  sleep 0.5
  local pane
  pane=$(tmux -L "$sock" capture-pane -p 2>/dev/null || true)
  [ -z "$SHOTS" ] || printf '%s\n' "$pane" >"$SHOTS/$program-terminal-$screen.txt"
  local text=${shows#!} shown=1
  text=${text//_/ }
  grep -qF -- "$text" <<<"$pane" || shown=0
  [ "${shows:0:1}" = "!" ] && shown=$((1 - shown))
  if [ $shown = 0 ]; then
    echo "$label: not at the screen (the pane does not show \"$shows\")"
  else
    measure "$label" "$pid" || true
  fi
  tmux -L "$sock" kill-server 2>/dev/null || true
}

# wavecap on the terminal host: it ends at once with a word about the window.
wavecap_terminal() {
  local sock="idle-bench-$$-$1" code
  echo "$sock" >"$work/sock.$1"
  tmux -L "$sock" new-session -d -x 80 -y 25 -c "$work/wave" \
    "env HOME=$work/home $apps/wavecap --terminal 2>$work/wt.err; echo \$? >$work/wt.code; sleep 60"
  for _ in $(seq 100); do
    [ -s "$work/wt.code" ] && break
    sleep 0.1
  done
  code=$(cat "$work/wt.code" 2>/dev/null || echo "none")
  tmux -L "$sock" kill-server 2>/dev/null || true
  if grep -q -- "--window" "$work/wt.err" 2>/dev/null && [ "$code" != 0 ] && [ "$code" != none ]
  then
    echo "wavecap terminal: does not run there (exit $code: the graphics screen needs --window)"
  else
    echo "wavecap terminal: unexpected end (exit $code): $(head -c 200 "$work/wt.err")"
  fi
}

# The cases asked for, in the order of the table, as "N HOST PROGRAM SCREEN DIR SHOWS KEYS...".
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(wavecap-window wavecap-terminal install-window install-terminal
  helpmake-window helpmake-terminal)
list="$work/cases"
: >"$list"
n=0
for c in "${cases[@]}"; do
  want=${c%%:*} only=""
  [[ $c == *:* ]] && only=${c#*:}
  program=${want%-*} host=${want##*-}
  case $want in
    wavecap-window | install-window | install-terminal | helpmake-window | helpmake-terminal) ;;
    wavecap-terminal)
      n=$((n + 1))
      echo "$n wavecap-terminal" >>"$list"
      continue
      ;;
    *) echo "idle_hosts: unknown case $c" >&2; exit 2 ;;
  esac
  found=0
  while read -r p s d shows keys; do
    [ "$p" = "$program" ] || continue
    [ -z "$only" ] || [ "$s" = "$only" ] || continue
    found=1
    n=$((n + 1))
    echo "$n $host $p $s $d $shows $keys" >>"$list"
  done < <(screens)
  [ $found = 1 ] || { echo "idle_hosts: unknown case $c" >&2; exit 2; }
done

# run_case LINE: one case, its line into out.N.
run_case() {
  local n host p s d shows
  read -r n host p s d shows keys <<<"$1"
  if [ "$host" = wavecap-terminal ]; then
    wavecap_terminal "$n" >"$work/out.$n"
    return
  fi
  # shellcheck disable=SC2086 # the keys are words
  if [ "$host" = window ]; then
    window "$n" "$p" "$s" "$d" $keys >"$work/out.$n"
  else
    terminal "$n" "$p" "$s" "$d" "$shows" $keys >"$work/out.$n"
  fi
}

total=$n
running=0
while read -r line; do
  run_case "$line" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done <"$list"
wait
for i in $(seq "$total"); do cat "$work/out.$i"; done
if [ -n "$SHOTS" ] && command -v convert >/dev/null; then
  for x in "$SHOTS"/*.xwd; do
    [ -e "$x" ] && convert "$x" "${x%.xwd}.png" 2>/dev/null && rm -f "$x"
  done
fi

[ "${NOBENCH:-}" = 1 ] && exit 0
cmake -S . -B "$BUILD_DIR" -DWC_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j4 --target bench_idle bench_levels >/dev/null
echo "key latency (a key posted by another thread, seen by the waiting program):"
"$build/bench/bench_idle" 3 | sed 's/^/  /'
echo "level indicators in a window (Xvfb):"
"$build/bench/bench_levels" 5 2>/dev/null | sed 's/^/  /'
