#!/usr/bin/env python3
"""CPU per key of tarvo in a pseudo-terminal, on an 8 MiB file of many lines
and on 8 MiB files that are one line.

    bench/keys.py --editor new=build/rel/src/tarvo --editor old=/path/to/tarvo

For each editor and file (8,323,072 bytes each: many lines of words with
some CJK and emoji; one line of ASCII words, of words between TABs, of CJK,
of mixed text) the editor runs in an 80x24 pseudo-terminal. After its first
frame, each key of the list below is tried where it matters: the cursor is
put in place (Ctrl+Home, go-to-line, Find of a mark in the middle of the
line, Ctrl+End), then --pairs pairs of keys that leave the text and the
cursor as they were are sent one key at a time, each after the output of
the one before has been quiet for --quiet-ms. The editor's CPU time over
those keys (from /proc/PID/schedstat) divided by the number of keys is the
figure; the median over --runs sessions is printed, with the ratio of each
one-line file to the many-line one.

Also printed: time from start to the first frame, RSS with the file open
minus RSS with a 10 KiB file open, and the peak RSS of a replace-all of a
frequent word on the many-line file over the same 10 KiB figure, each as a
multiple of the file size.

Standard library only; Linux (/proc).
"""

import argparse
import os
import pty
import random
import select
import shutil
import signal
import statistics
import struct
import sys
import tempfile
import time
import fcntl
import termios

COLS, ROWS = 80, 24
SIZE = 8323072
MARK = "MIDDLE-OF-THE-LINE"

WORDS = ("return value buffer const index line the of editor if for size cursor "
         "screen column window terminal file save undo redo select paste search").split()
CJK = ["中文", "编辑器", "终端窗口", "文本文件", "你好世界", "测试数据", "汉字", "光标位置", "，", "。"]
OTHER = ["😀", "🚀 ", "e\u0301", "👨\u200d👩\u200d👧", "🇫🇷", "naïve ", "\t", "中文"]


def fit(text, size):
    """Exactly size bytes of UTF-8: cut at a character boundary, pad with x."""
    data = text.encode()[:size]
    while data and (data[-1] & 0xC0) == 0x80:
        data = data[:-1]
    if data and data[-1] >= 0xC0:
        data = data[:-1]
    return data + b"x" * (size - len(data))


def many_lines(size, rng):
    lines, total = [], 0
    while total < size:
        words = [rng.choice(WORDS) for _ in range(rng.randint(6, 16))]
        if rng.random() < 0.13:
            words.insert(rng.randint(1, len(words)), rng.choice(CJK[:8] + OTHER[:2]))
        line = " " * (4 * rng.randint(0, 3)) + " ".join(words)
        lines.append(line)
        total += len(line.encode()) + 1
    data = fit("\n".join(lines), size - 1) + b"\n"
    return data, len(lines) // 2


def one_line(kind, size, rng):
    parts, total, marked = [], 0, False
    while total < size:
        if not marked and total >= size // 2:
            parts.append(MARK)
            total += len(MARK)
            marked = True
        if kind == "ascii":
            token = rng.choice(WORDS) + " "
        elif kind == "tabs":
            token = rng.choice(WORDS) + ("\t\t" if rng.random() < 0.2 else "\t")
        elif kind == "cjk":
            token = rng.choice(CJK)
        else:
            token = (rng.choice(OTHER) if rng.random() < 0.33 else rng.choice(WORDS)) + " "
        parts.append(token)
        total += len(token.encode())
    return fit("".join(parts), size), None


# Keys as an xterm sends them.
CTRL_HOME, CTRL_END = "\x1b[1;5H", "\x1b[1;5F"
HOME, END, PGUP, PGDN = "\x1b[H", "\x1b[F", "\x1b[5~", "\x1b[6~"
UP, DOWN, RIGHT, LEFT = "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"
BACKSPACE, ESC, ENTER = "\x7f", "\x1b", "\r"


def click(x, y):
    """A press and a release of the primary button at cell (x, y)."""
    return f"\x1b[<0;{x + 1};{y + 1}M\x1b[<0;{x + 1};{y + 1}m"


# name: (where the cursor goes first, the two keys of a pair)
KEYS = [
    ("type at start", "start", ["x", BACKSPACE]),
    ("type in middle", "middle", ["x", BACKSPACE]),
    ("type at end", "end", ["x", BACKSPACE]),
    ("End / Home", "middle", [END, HOME]),
    ("Ctrl+End / Ctrl+Home", "middle", [CTRL_END, CTRL_HOME]),
    ("PgDn / PgUp", "middle", [PGDN, PGUP]),
    ("Right / Left", "middle", [RIGHT, LEFT]),
    ("Down / Up", "middle", [DOWN, UP]),
    ("click", "middle", [click(20, 5), click(40, 3)]),
]


class Session:
    def __init__(self, binary, path):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor", LANG="C.UTF-8")
        self.start = time.perf_counter()
        # A new session whose first terminal opened becomes its controlling one.
        self.pid = os.posix_spawn(
            binary, [binary, path], env, setsid=True,
            file_actions=[(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
                          (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)])
        os.close(slave)

    def wait_quiet(self, quiet, cap):
        """Reads output until it has been quiet for `quiet` seconds after the
        first byte; returns the time of the last byte, or None."""
        deadline = time.perf_counter() + cap
        last = None
        while True:
            now = time.perf_counter()
            timeout = (last + quiet - now) if last is not None else (deadline - now)
            if timeout <= 0:
                return last
            ready, _, _ = select.select([self.master], [], [], timeout)
            if not ready:
                if last is None:
                    return None
                continue
            try:
                if not os.read(self.master, 1 << 16):
                    return last
            except OSError:
                return last
            last = time.perf_counter()

    def send(self, keys, quiet):
        os.write(self.master, keys.encode())
        return self.wait_quiet(quiet, 5.0)

    def cpu_ns(self):
        with open(f"/proc/{self.pid}/schedstat") as f:
            return int(f.read().split()[0])

    def status(self, field):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
        return 0

    def close(self):
        try:
            os.write(self.master, b"\x11")  # Ctrl+Q
            self.wait_quiet(0.05, 1.0)
            os.write(self.master, b"d")  # discard, should the text have changed
        except OSError:
            pass
        deadline = time.perf_counter() + 5
        while os.waitpid(self.pid, os.WNOHANG)[0] == 0:
            if time.perf_counter() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                break
            self.wait_quiet(0.05, 0.1)
        os.close(self.master)


def place(s, where, mid_line, quiet):
    if where == "start":
        s.send(CTRL_HOME, quiet)
    elif where == "end":
        s.send(CTRL_END, quiet)
    elif mid_line is not None:
        s.send("\x07", quiet)
        s.send(str(mid_line), quiet)
        s.send(ENTER, quiet)
    else:
        s.send("\x06", quiet)
        s.send(MARK, quiet)
        s.send(ENTER, quiet)
        s.send(ESC, quiet)


def measure(binary, path, mid_line, args, keys=True):
    """Open figures and, with keys, ns of CPU per key by name, in one session."""
    s = Session(binary, path)
    try:
        first = s.wait_quiet(0.2, 60.0)
        out = {"open ms": (first - s.start) * 1000 if first else float("nan"),
               "rss": s.status("VmRSS")}
        if not keys:
            return out
        for name, where, pair in KEYS:
            place(s, where, mid_line, args.quiet_ms / 1000)
            before = s.cpu_ns()
            for _ in range(args.pairs):
                for key in pair:
                    s.send(key, args.quiet_ms / 1000)
            out[name] = (s.cpu_ns() - before) / (args.pairs * len(pair))
        out["rss after keys"] = s.status("VmRSS")
        return out
    finally:
        s.close()


def replace_peak(binary, path, args):
    s = Session(binary, path)
    try:
        s.wait_quiet(0.2, 60.0)
        with open(f"/proc/{s.pid}/clear_refs", "w") as f:
            f.write("5")  # the peak starts again from here
        quiet = args.quiet_ms / 1000
        s.send("\x12", quiet)  # Ctrl+R
        s.send("the", quiet)
        s.send(ENTER, quiet)
        s.send("THE", quiet)
        s.send(ENTER, quiet)
        s.send("y", 0.5)
        return s.status("VmHWM")
    finally:
        s.close()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--editor", action="append", required=True, metavar="NAME=BINARY")
    p.add_argument("--pairs", type=int, default=30, help="key pairs per key (default 30)")
    p.add_argument("--runs", type=int, default=3, help="sessions per editor and file")
    p.add_argument("--quiet-ms", type=float, default=15)
    p.add_argument("--texts", default="lines,ascii,tabs,cjk,mixed")
    args = p.parse_args()
    editors = [e.split("=", 1) for e in args.editor]
    texts = args.texts.split(",")

    work = tempfile.mkdtemp(prefix="tarvo-keys-")
    try:
        rng = random.Random(15)
        files = {}
        for text in ["small"] + texts:
            if text == "small":
                data, mid = many_lines(10240, rng)
            elif text == "lines":
                data, mid = many_lines(SIZE, rng)
            else:
                data, mid = one_line(text, SIZE, rng)
            path = os.path.join(work, text + ".txt")
            with open(path, "wb") as f:
                f.write(data)
            files[text] = (path, mid)

        results = {}
        for name, binary in editors:
            small = [measure(binary, files["small"][0], files["small"][1], args, keys=False)["rss"]
                     for _ in range(args.runs)]
            results[name, "small rss"] = statistics.median(small)
            for text in texts:
                runs = [measure(binary, files[text][0], files[text][1], args)
                        for _ in range(args.runs)]
                results[name, text] = {k: statistics.median(r[k] for r in runs) for k in runs[0]}
            if "lines" in texts:
                results[name, "replace"] = statistics.median(
                    replace_peak(binary, files["lines"][0], args) for _ in range(args.runs))

        for name, _ in editors:
            base = results[name, "small rss"]
            print(f"\n{name}: CPU per key in µs (one-line files: and as a multiple of many lines)")
            print(f"{'':24}" + "".join(f"{t:>16}" for t in texts))
            for key, _, _ in KEYS:
                row = f"{key:24}"
                for text in texts:
                    v = results[name, text][key] / 1000
                    if text != "lines" and "lines" in texts:
                        row += f"{v:9.0f} ({v * 1000 / results[name, 'lines'][key]:4.1f}x)"
                    else:
                        row += f"{v:16.0f}"
                print(row)
            row = f"{'open ms':24}" + "".join(f"{results[name, t]['open ms']:16.1f}" for t in texts)
            print(row)
            for rss in ("rss", "rss after keys"):
                row = f"{rss + ' - 10 KiB, x file':24}" + "".join(
                    f"{(results[name, t][rss] - base) / SIZE:16.2f}" for t in texts)
                print(row)
            if "lines" in texts:
                print(f"{'replace-all peak, x file':24}{(results[name, 'replace'] - base) / SIZE:16.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
