#!/usr/bin/env python3
"""Runs `zephel --module` on a few hundred damaged copies of a built .gau.

Each copy is the module edited, truncated or bit-flipped in one way chosen
from a fixed seed: header and section fields, data directories, the export,
resource and relocation tables, the records, the code (with instructions a
gauge may not run among the edits), cuts and flips anywhere. Every copy is
loaded by `zephel --module COPY inspect` and one drawing or state command,
each under a time limit and an address-space limit, and the outcomes are
counted. A damaged module may be refused or may work; what must never happen:

  signal      the process died by a signal (a crash, an abort in a library)
  timeout     it ran past the time limit
  memory      it took more than the memory limit, or ran out of memory
  library     a library's own text reached the user ("uc_", "std::", ...)
  unreadable  a message with bytes that are not printable text
  unnamed     a refusal (exit 1) whose message does not name the file
  status      an exit status other than 0, 1 or 2

Prints the counts and fails when any is not zero:

    tests/emu/mutate_gau.py --zephel build/native/tools/zephel/zephel \\
        --gau build/native/win32/Rt_Zephel.gau [--count 300] [--seed 10] [--keep DIR]
"""
import argparse
import os
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

TIME_LIMIT = 20.0                # seconds per run
ADDRESS_SPACE = 2 << 30          # ulimit -v: the emulator reserves 1 GiB for translated code
MEMORY_LIMIT_KB = 256 << 10      # peak resident memory per run
LIBRARY_TEXT = ("uc_", "UC_ERR", "Unicorn", "unicorn", "std::", "basic_string", "what()", "bad_alloc",
                "terminate called", "tcg", "qemu", "capstone", "vector::", "Assertion", "Sanitizer")
GAUGES = ["AutoSlat_Control", "Artificial_Horizon", "UnderCarriage_Lever", "Flap_Lever", "GearFlap_Placard",
          "Airspeed_Indicator", "Radio_Altimeter", "Compass", "Heading Indicator"]
BAD_CODE = [b"\xff\xd8", b"\xff\xeb", b"\xf0\x38\x00", b"\xfa", b"\xf4", b"\xec", b"\x0f\x22\xc0", b"\xcd\x2e",
            b"\xcc", b"\xcb", b"\x8e\xd8", b"\x0f\x0b", b"\x31\xc9\xf7\xf1", b"\xeb\xfe", b"\xc3", b"\xc2\x10\x00"]


class Pe:
    """Where the fields are in the original file."""

    def __init__(self, data):
        self.data = data
        self.nt = struct.unpack_from("<I", data, 0x3C)[0]
        self.opt = self.nt + 24
        self.sections = struct.unpack_from("<H", data, self.nt + 6)[0]
        self.table = self.opt + struct.unpack_from("<H", data, self.nt + 20)[0]
        self.image_base = struct.unpack_from("<I", data, self.opt + 28)[0]
        self.image_size = struct.unpack_from("<I", data, self.opt + 56)[0]

    def section(self, i):
        va, raw_size, raw_at = (struct.unpack_from("<I", self.data, self.table + 40 * i + f)[0] for f in (12, 16, 20))
        chars = struct.unpack_from("<I", self.data, self.table + 40 * i + 36)[0]
        return va, raw_size, raw_at, chars

    def file_offset(self, rva):
        for i in range(self.sections):
            va, raw_size, raw_at, _ = self.section(i)
            if va <= rva < va + raw_size:
                return raw_at + rva - va
        return None

    def header_fields(self):
        """(offset, width) of every numeric header field the loader reads."""
        o = self.opt
        fields = [(0x3C, 4), (self.nt + 6, 2), (self.nt + 20, 2), (o, 2), (o + 16, 4), (o + 28, 4), (o + 32, 4),
                  (o + 36, 4), (o + 56, 4), (o + 60, 4), (o + 70, 2), (o + 92, 4)]
        fields += [(o + 96 + 8 * d + k, 4) for d in range(16) for k in (0, 4)]
        fields += [(self.table + 40 * i + f, 4) for i in range(self.sections) for f in (8, 12, 16, 20, 36)]
        return fields

    def directory(self, index):
        rva, size = struct.unpack_from("<II", self.data, self.opt + 96 + 8 * index)
        return rva, size

    def sections_where(self, test):
        return [self.section(i) for i in range(self.sections) if test(self.section(i)[3])]


def interesting(rng, pe, width):
    values = [0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x8000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF8, 0x1000,
              len(pe.data), len(pe.data) + 1, pe.image_size, pe.image_size - 1, pe.image_base,
              pe.image_base + rng.randrange(pe.image_size), rng.getrandbits(32)]
    return rng.choice(values) & ((1 << (8 * width)) - 1)


def put(data, offset, value, width):
    if 0 <= offset and offset + width <= len(data):
        data[offset:offset + width] = value.to_bytes(width, "little")


def mutate(rng, pe):
    """One damaged copy and a word on what was done to it."""
    data = bytearray(pe.data)
    kind = rng.choice(["header", "header", "directory", "directory", "records", "code", "code", "truncate",
                       "flip", "cut"])
    if kind == "header":
        offset, width = rng.choice(pe.header_fields())
        put(data, offset, interesting(rng, pe, width), width)
        return data, f"header field at {offset:#x}"
    if kind == "directory":
        index = rng.choice([0, 2, 5])
        rva, size = pe.directory(index)
        at = pe.file_offset(rva)
        if at is None:
            return data, "directory (absent)"
        offset = at + 2 * rng.randrange(max(1, min(size, 512) // 2))
        width = rng.choice([2, 4])
        put(data, offset, interesting(rng, pe, width), width)
        return data, f"directory {index} at {offset:#x}"
    if kind == "records":
        va, raw_size, raw_at, _ = rng.choice(pe.sections_where(lambda c: c & 0x80000000))
        offset = raw_at + 4 * rng.randrange(max(1, raw_size // 4))
        for _ in range(rng.randint(1, 4)):
            put(data, offset, interesting(rng, pe, 4), 4)
            offset += 4 * rng.randint(1, 16)
        return data, f"records at {raw_at:#x}+"
    if kind == "code":
        va, raw_size, raw_at, _ = rng.choice(pe.sections_where(lambda c: c & 0x20000000))
        offset = raw_at + rng.randrange(max(1, raw_size))
        patch = rng.choice(BAD_CODE) if rng.random() < 0.6 else bytes(rng.getrandbits(8) for _ in range(8))
        data[offset:offset + len(patch)] = patch
        return data, f"code at {offset:#x}"
    if kind == "truncate":
        end = rng.randrange(pe.opt + 300) if rng.random() < 0.5 else rng.randrange(len(data))
        return data[:end], f"cut to {end} bytes"
    if kind == "flip":
        for _ in range(rng.randint(1, 32)):
            limit = 0x400 if rng.random() < 0.5 else len(data)
            data[rng.randrange(limit)] ^= 1 << rng.randrange(8)
        return data, "bits flipped"
    start = rng.randrange(len(data))
    length = rng.randint(1, 4096)
    if rng.random() < 0.5:
        del data[start:start + length]
        return data, f"{length} bytes removed at {start:#x}"
    data[start:start] = data[start:start + length]
    return data, f"{length} bytes repeated at {start:#x}"


def limit_child():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run(command, workdir):
    """(exit status or -signal or None on time-out, stderr bytes, peak RSS in KiB)."""
    with open(os.path.join(workdir, "out"), "wb") as out, open(os.path.join(workdir, "err"), "wb") as err:
        process = subprocess.Popen(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL, preexec_fn=limit_child,
                                   start_new_session=True)
        deadline = time.monotonic() + TIME_LIMIT
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                os.killpg(process.pid, signal.SIGKILL)
                _, status, usage = os.wait4(process.pid, 0)
                process.returncode = 0
                return None, open(os.path.join(workdir, "err"), "rb").read(), usage.ru_maxrss
            time.sleep(0.005)
        process.returncode = 0  # reaped here, not by Popen
    code = -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
    return code, open(os.path.join(workdir, "err"), "rb").read(), usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--zephel", required=True)
    parser.add_argument("--gau", required=True)
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--seed", type=int, default=10)
    parser.add_argument("--keep", help="copy every copy with a bad outcome into this directory")
    args = parser.parse_args()

    pe = Pe(open(args.gau, "rb").read())
    rng = random.Random(args.seed)
    counts = dict.fromkeys(["signal", "timeout", "memory", "library", "unreadable", "unnamed", "status"], 0)
    outcomes = {"worked": 0, "refused": 0}
    peak_kb = 0
    workdir = tempfile.mkdtemp(prefix="zephel-mutate-")
    started = time.monotonic()
    try:
        for n in range(args.count):
            data, what = mutate(rng, pe)
            copy = os.path.join(workdir, f"copy-{n:03d}.gau")
            with open(copy, "wb") as f:
                f.write(data)
            gauge = rng.choice(GAUGES)
            second = rng.choice([["state", gauge, "--ticks", "3"], ["state", "Compass", "--click", "62,285"],
                                 ["state", "UnderCarriage_Lever", "--click", "80,35", "--json"],
                                 ["render", gauge, "-o", os.path.join(workdir, "out.png")],
                                 ["panel", "--scale", "0.5", "-o", os.path.join(workdir, "out.png")]])
            bad = []
            for command in (["inspect"], second):
                code, err, rss = run([args.zephel, "--module", copy] + command, workdir)
                peak_kb = max(peak_kb, rss)
                text = err.decode("latin-1")
                found = []
                if code is None:
                    found.append("timeout")
                elif code < 0:
                    found.append("signal")
                elif code not in (0, 1, 2):
                    found.append("status")
                if rss > MEMORY_LIMIT_KB or "out of memory" in text or "Cannot allocate" in text:
                    found.append("memory")
                if any(t in text for t in LIBRARY_TEXT):
                    found.append("library")
                if any((b < 0x20 or b > 0x7E) and b not in (0x0A, 0x09) for b in err):
                    found.append("unreadable")
                if code == 1 and copy not in text:
                    found.append("unnamed")
                for f in found:
                    counts[f] += 1
                if code == 0:
                    outcomes["worked"] += 1
                elif code in (1, 2):
                    outcomes["refused"] += 1
                if found:
                    bad.append(f"{' '.join(command)}: {', '.join(found)}: {text.strip()[:300]}")
            if bad:
                print(f"copy {n} ({what}):")
                for line in bad:
                    print("  " + line)
                if args.keep:
                    os.makedirs(args.keep, exist_ok=True)
                    shutil.copy(copy, args.keep)
            os.remove(copy)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    runs = 2 * args.count
    print(f"{args.count} damaged copies of {args.gau} (seed {args.seed}), {runs} runs in "
          f"{time.monotonic() - started:.0f} s: {outcomes['worked']} worked, {outcomes['refused']} refused")
    print(f"limits: {TIME_LIMIT:g} s per run, address space {ADDRESS_SPACE >> 20} MiB, "
          f"resident memory {MEMORY_LIMIT_KB >> 10} MiB (peak seen {peak_kb >> 10} MiB)")
    print("  ".join(f"{name} {count}" for name, count in counts.items()))
    return 1 if any(counts.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
