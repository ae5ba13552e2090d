#!/usr/bin/env python3
"""The timer and the checks of bench_vs_sigrok.sh (see there for what it measures).

  bench_vs_sigrok.py levels FILE           the channel levels of a capture file, VCD, CSV or .sr
  bench_vs_sigrok.py same A B [--prefix]   A's levels are B's (or the first samples of B's)
  bench_vs_sigrok.py run ROWS              runs the rows interleaved and prints the table

Levels are those the files show: per sample, CH1..CH4 (or the first four signals) as 1 (high)
or 0. A VCD file's samples are its times divided by the sample period its $comment gives (FILE@US
names the period instead).

ROWS holds one row per line, fields separated by tabs: the work, the target ratio of the times,
the target ratio of the peak memory, then wavecap's command and sigrok-cli's, each a shell-quoted
word list run without a shell. A command may start with words of the form cd=DIR (run in DIR) and
tty=TEXT,TEXT (run on a pseudo terminal of 80x25, wait until every TEXT has come, then type
Ctrl-C; the time is from the start to the end of the process).

Times are wall times from before the spawn to the end of the process, RUNS of each side in turn
(A B A B ...) after one run of each to warm the page cache. The peak memory is GNU time's %M (the
process's maximum resident set) in RSS_RUNS further runs of each in turn: the timer's own pages
would count in a child it spawned itself. The shared libraries are those the dynamic loader maps
in one more run (LD_DEBUG=files, what the program opens later with dlopen included).
"""

import fcntl
import os
import re
import select
import shlex
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time
import zipfile

RUN_LIMIT_S = 120  # no single run may take longer; one that does fails the benchmark
GNU_TIME = "/usr/bin/time"


# ---- levels of the capture formats ------------------------------------------------------------


def levels_of_capture(data):
    lines = data.decode("latin-1").split("\r\n")
    if not lines or lines[0] != "WVFM":
        raise ValueError("not a capture file")
    out = []
    for line in lines[2:]:
        if line.strip() == "":
            continue
        v = int(line)
        # CH1..CH4 are bits 6..3; a clear bit is the high level.
        out.append(tuple(0 if v & (0x40 >> ch) else 1 for ch in range(4)))
    return out


UNITS = {"s": 1.0, "ms": 1e-3, "us": 1e-6, "ns": 1e-9, "ps": 1e-12, "fs": 1e-15}


def levels_of_vcd(text, period_us=None):
    header, sep, body = text.partition("$enddefinitions")
    if not sep:
        raise ValueError("no $enddefinitions")
    m = re.search(r"\$timescale\s+(\d+)\s*(s|ms|us|ns|ps|fs)\s+\$end", header)
    if not m:
        raise ValueError("no $timescale")
    tick_s = int(m.group(1)) * UNITS[m.group(2)]
    if period_us is None:
        p = re.search(r"sample period ([0-9.]+) us", header)
        r = re.search(r"at ([0-9.]+) (k|M|G)?Hz", header)
        if p:
            period_us = float(p.group(1))
        elif r:
            rate = float(r.group(1)) * {"k": 1e3, "M": 1e6, "G": 1e9, None: 1}[r.group(2)]
            period_us = 1e6 / rate
        else:
            raise ValueError("no sample period in the header")
    ticks = period_us * 1e-6 / tick_s
    ids = []
    for v in re.finditer(r"\$var\s+\S+\s+1\s+(\S+)\s+\S+.*?\$end", header):
        if v.group(1) not in ids:
            ids.append(v.group(1))
    ids = ids[:4]
    level = {i: 0 for i in ids}
    out = []
    last_time = 0

    def fill_to(sample):
        while len(out) < sample:
            out.append(tuple(level[i] for i in ids))

    tokens = iter(body.split())
    for tok in tokens:
        if tok.startswith("#"):
            t = int(tok[1:])
            fill_to(int(round(t / ticks)))
            last_time = t
        elif tok.startswith("$"):
            if tok == "$comment":
                for t2 in tokens:
                    if t2 == "$end":
                        break
        elif tok[0] in "01xXzZ" and len(tok) > 1:
            if tok[1:] in level and tok[0] in "01":
                level[tok[1:]] = int(tok[0])
        elif tok[0] in "bBrR":
            next(tokens, None)
        # anything else (sigrok-cli's analog lines) is no change of a 1-bit signal
    fill_to(int(round(last_time / ticks)))
    return out


def levels_of_csv(text):
    out = []
    cols = None
    for line in text.splitlines():
        if not line or line.startswith(";"):
            continue
        cells = line.split(",")
        if cols is None:
            cols = [1, 2, 3, 4] if cells[0] == "time_us" else [0, 1, 2, 3]
            continue
        out.append(tuple(int(cells[c]) for c in cols if c < len(cells)))
    return out


def levels_of_sr(path):
    with zipfile.ZipFile(path) as z:
        meta = z.read("metadata").decode()
        dev = meta.split("[device 1]", 1)[1]
        fields = dict(
            line.split("=", 1) for line in dev.splitlines() if "=" in line and not line.startswith("[")
        )
        unit = int(fields.get("unitsize", "1"))
        base = fields["capturefile"]
        names = [n for n in z.namelist() if n == base or n.startswith(base + "-")]
        names.sort(key=lambda n: int(n[len(base) + 1 :]) if n != base else 0)
        data = b"".join(z.read(n) for n in names)
    out = []
    for i in range(0, len(data) - unit + 1, unit):
        v = int.from_bytes(data[i : i + unit], "little")
        out.append(tuple((v >> ch) & 1 for ch in range(4)))
    return out


def levels(source):
    path, _, period = source.partition("@")
    with open(path, "rb") as f:
        head = f.read(4)
    if head == b"PK\x03\x04":
        return levels_of_sr(path)
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"WVFM"):
        return levels_of_capture(data)
    text = data.decode("utf-8", "replace")
    if text.lstrip().startswith("$"):
        return levels_of_vcd(text, float(period) if period else None)
    return levels_of_csv(text)


# ---- running the programs ---------------------------------------------------------------------


class Command:
    def __init__(self, words):
        self.cwd = None
        self.markers = None
        words = list(words)
        while words and re.match(r"^(cd|tty)=", words[0]):
            key, _, value = words.pop(0).partition("=")
            if key == "cd":
                self.cwd = value
            else:
                self.markers = [m.encode() for m in value.split(",")]
        self.argv = words

    def text(self):
        return " ".join(shlex.quote(os.path.basename(w) if i == 0 else w) for i, w in enumerate(self.argv))


def _limit(pid):
    def kill(*_):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    signal.signal(signal.SIGALRM, kill)
    signal.alarm(RUN_LIMIT_S)


def _spawn_plain(cmd, argv, env):
    t0 = time.perf_counter()
    p = subprocess.Popen(
        argv, cwd=cmd.cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
    )
    _limit(p.pid)
    _, status, _ = os.wait4(p.pid, 0)
    t1 = time.perf_counter()
    signal.alarm(0)
    p.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    return t1 - t0, p.returncode, None


def _spawn_tty(cmd, argv, env):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(env, TERM="xterm-256color")
    t0 = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            os.login_tty(slave)
            if cmd.cwd:
                os.chdir(cmd.cwd)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    os.close(slave)
    _limit(pid)
    seen = b""
    shown = None
    while True:
        try:
            r, _, _ = select.select([master], [], [], 1.0)
        except InterruptedError:
            continue
        if not r:
            if time.perf_counter() - t0 > RUN_LIMIT_S:
                break
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        if shown is None:
            seen += chunk
            if all(m in seen for m in cmd.markers):
                shown = time.perf_counter() - t0
                os.write(master, b"\x03")  # Ctrl-C: the program ends as on SIGINT
    _, status, _ = os.wait4(pid, 0)
    t1 = time.perf_counter()
    signal.alarm(0)
    os.close(master)
    if shown is None:
        return t1 - t0, "no first screen (the texts %s never came)" % cmd.markers, None
    return t1 - t0, os.waitstatus_to_exitcode(status), shown


def run_once(cmd, env, wrap=()):
    argv = list(wrap) + cmd.argv
    if cmd.markers is not None:
        return _spawn_tty(cmd, argv, env)
    return _spawn_plain(cmd, argv, env)


def peak_rss_kib(cmd, env, out):
    try:
        os.unlink(out)
    except FileNotFoundError:
        pass
    run_once(cmd, env, wrap=(GNU_TIME, "-f", "%M", "-o", out))
    with open(out) as f:
        nums = [line.strip() for line in f if line.strip().isdigit()]
    return int(nums[-1])


def libraries(cmd, env, stem):
    env = dict(env, LD_DEBUG="files", LD_DEBUG_OUTPUT=stem)
    run_once(cmd, env)
    names = set()
    d = os.path.dirname(stem) or "."
    for n in os.listdir(d):
        if n.startswith(os.path.basename(stem) + "."):
            with open(os.path.join(d, n), errors="replace") as f:
                for line in f:
                    m = re.search(r"\bfile=(\S+) \[\d+\];\s+(needed|dynamically loaded)", line)
                    if m:
                        names.add(m.group(1))
            os.unlink(os.path.join(d, n))
    return len(names)


def spread(v):
    return "%s (%s-%s)" % (secs(statistics.median(v)), secs(min(v)), secs(max(v)))


def secs(s):
    return "%.3f" % s if s >= 0.01 else "%.4f" % s


def verdict(target, ok_time, ok_memory):
    if target == "-":
        return ""
    if ok_time and ok_memory:
        return "met"
    return "missed: " + ", ".join(w for w, ok in (("time", ok_time), ("memory", ok_memory)) if not ok)


def run(rows_path):
    runs = int(os.environ.get("RUNS", "7"))
    rss_runs = int(os.environ.get("RSS_RUNS", "3"))
    work = os.environ.get("WORK", "/tmp")
    env = dict(os.environ)
    rows = []
    with open(rows_path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, t_target, m_target, a, b = line.rstrip("\n").split("\t")
            rows.append((name, t_target, m_target, Command(shlex.split(a)), Command(shlex.split(b))))

    # What the timer itself adds to every run on both sides.
    base = []
    for _ in range(runs):
        base.append(run_once(Command(["/bin/true"]), env)[0])

    table = []
    for name, t_target, m_target, a, b in rows:
        for c in (a, b):  # warm the page cache, check that it works
            _, rc, _ = run_once(c, env)
            want = 130 if c.markers is not None else 0
            if rc != want:
                sys.exit("bench_vs_sigrok: %s: %s ended with %s" % (name, c.text(), rc))
        ta, tb, shown = [], [], {"a": [], "b": []}
        for _ in range(runs):
            for c, t, key in ((a, ta, "a"), (b, tb, "b")):
                s, rc, first = run_once(c, env)
                if rc != (130 if c.markers is not None else 0):
                    sys.exit("bench_vs_sigrok: %s: %s ended with %s" % (name, c.text(), rc))
                t.append(s)
                if first is not None:
                    shown[key].append(first)
        ma, mb = [], []
        for i in range(rss_runs):
            ma.append(peak_rss_kib(a, env, os.path.join(work, "rss")))
            mb.append(peak_rss_kib(b, env, os.path.join(work, "rss")))
        la = libraries(a, env, os.path.join(work, "ld"))
        lb = libraries(b, env, os.path.join(work, "ld"))
        ra = statistics.median(ta) / statistics.median(tb)
        pair = statistics.median(x / y for x, y in zip(ta, tb))
        mem_a, mem_b = statistics.median(ma), statistics.median(mb)
        mr = mem_a / mem_b
        ok_t = t_target == "-" or ra <= float(t_target)
        ok_m = m_target == "-" or mr <= float(m_target)
        note = ""
        if shown["a"]:
            note = "first screen out after %s s (median)" % secs(statistics.median(shown["a"]))
        table.append(
            (
                name,
                spread(ta),
                spread(tb),
                "%.2f (%.2f)" % (ra, pair),
                "%.1f / %.1f MB (%.2f)" % (mem_a / 1024, mem_b / 1024, mr),
                "%d / %d" % (la, lb),
                "-" if t_target == "-" else "<= %s, <= %s" % (t_target, m_target),
                verdict(t_target, ok_t, ok_m),
                note,
                a.text(),
                b.text(),
            )
        )
        print("  done: %s" % name, file=sys.stderr, flush=True)

    head = (
        "work",
        "suite s, median (min-max)",
        "sigrok-cli s, median (min-max)",
        "ratio (pairwise)",
        "peak RSS suite / sigrok-cli (ratio)",
        "libs suite / sigrok-cli",
        "target time, memory",
        "",
    )
    cols = [list(head)] + [list(r[:8]) for r in table]
    widths = [max(len(c[i]) for c in cols) for i in range(len(head))]
    print("%d runs of each side in turn (A B A B ...), medians; peak RSS median of %d" % (runs, rss_runs))
    print("| " + " | ".join(h.ljust(w) for h, w in zip(head, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in cols[1:]:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    print()
    print("the timer's own start of a process (/bin/true): %s s, in every time above" % spread(base))
    print("libs: the shared objects the dynamic loader mapped in a run (LD_DEBUG=files, dlopen included)")
    for r in table:
        if r[8]:
            print("%s: %s" % (r[0], r[8]))
    print()
    print("commands:")
    for r in table:
        print("  %s:\n    suite:      %s\n    sigrok-cli: %s" % (r[0], r[9], r[10]))


def main(argv):
    if len(argv) >= 2 and argv[0] == "levels":
        lv = levels(argv[1])
        print("%d samples" % len(lv))
        for ch in range(len(lv[0]) if lv else 0):
            print("CH%d %s" % (ch + 1, "".join(str(s[ch]) for s in lv[:64])))
        return 0
    if len(argv) >= 3 and argv[0] == "same":
        a, b = levels(argv[1]), levels(argv[2])
        prefix = "--prefix" in argv[3:]
        if not a:
            print("%s: no samples" % argv[1], file=sys.stderr)
            return 1
        same = a == b[: len(a)] if prefix else a == b
        if not same:
            first = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            print(
                "%s (%d samples) and %s (%d samples) differ from sample %d"
                % (argv[1], len(a), argv[2], len(b), first),
                file=sys.stderr,
            )
            return 1
        print(len(a), len(b))
        return 0
    if len(argv) == 2 and argv[0] == "run":
        run(argv[1])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
