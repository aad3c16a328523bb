#!/usr/bin/env python3
"""Times logsift's decompressing sources against the formats' own commands.

    bench/decompress_compare.py [--size MIB] [--rounds N] [--pin CPUS] [--formats gzip,zstd,...]
                                [--no-build]

Builds the `bench` preset, generates once a log of --size MiB (256) with
the benchmark's generator, compresses it with gzip -6, zstd -3, xz -6 and
bzip2 -9 (what logrotate and the compressors write by default), and times
in interleaved rounds, medians of --rounds (at least 5):

  the command alone      gzip -dc, zstd -dc, xz -dc, bzip2 -dc to /dev/null
  logsift's source       logsift_decompress FILE thread: decompressed on its
                         own thread and copied into 512 KiB pieces that the
                         reading thread counts the spaces of
  ... its blocks         logsift_decompress FILE take: the same blocks
                         counted in place
  ... on one thread      logsift_decompress FILE direct
  logsift                a whole run with the benchmark's 10 keywords on the
                         compressed log, its screen text to /dev/null

The ratios are each time over the command's.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
TOOL = os.path.join(BUILD, "bench", "logsift_decompress")
LOGSIFT = os.path.join(BUILD, "logsift")
LOGGEN = os.path.join(BUILD, "bench", "logsift_loggen")

FORMATS = [
    ("gzip -6", "gz", ["gzip", "-6", "-c"], ["gzip", "-dc"]),
    ("zstd -3", "zst", ["zstd", "-3", "-q", "-c"], ["zstd", "-dc", "-q"]),
    ("xz -6", "xz", ["xz", "-6", "-c", "-T1"], ["xz", "-dc", "-T1"]),
    ("bzip2 -9", "bz2", ["bzip2", "-9", "-c"], ["bzip2", "-dc"]),
]
MODES = ["thread", "take", "direct", "logsift"]


def run(command, pin, stdin=None):
    """Runs a command, pinned to the CPUs `pin` names if any; its seconds."""
    if pin:
        command = ["taskset", "-c", pin] + command
    start = time.perf_counter()
    subprocess.run(command, check=True, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def whole_run(directory, packed, pin):
    """A run of logsift with 10 keywords on `packed`, linked as LOG.DAT in a
    directory of its own; its seconds."""
    work = os.path.join(directory, "run")
    os.makedirs(work, exist_ok=True)
    for name in ("LOG.DAT", "LOG.out", "LOG.sum", "logsift.ini"):
        if os.path.lexists(os.path.join(work, name)):
            os.unlink(os.path.join(work, name))
    os.symlink(packed, os.path.join(work, "LOG.DAT"))
    os.symlink(os.path.join(directory, "k10", "logsift.ini"), os.path.join(work, "logsift.ini"))
    answer = os.path.join(work, "answer")
    with open(answer, "wb") as f:
        f.write(b"LOG.DAT\r")
    command = (["taskset", "-c", pin] if pin else []) + [LOGSIFT]
    with open(answer, "rb") as i:
        start = time.perf_counter()
        subprocess.run(command, cwd=work, stdin=i, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--size", type=int, default=256)
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--pin", default="")
    p.add_argument("--formats", default="gzip,zstd,xz,bzip2")
    p.add_argument("--no-build", action="store_true")
    p.add_argument("--dir", default=os.path.join(BUILD, "decompress_data"))
    a = p.parse_args()
    a.rounds = max(a.rounds, 5)
    if not a.no_build:
        subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    os.makedirs(a.dir, exist_ok=True)
    log = os.path.join(a.dir, "log.dat")
    stamp = os.path.join(a.dir, "made")
    if not os.path.exists(stamp) or open(stamp).read() != str(a.size):
        subprocess.run([LOGGEN, a.dir, str(a.size), "1"], check=True, stdout=subprocess.DEVNULL)
        for _, ext, pack, _ in FORMATS:
            with open(log, "rb") as i, open(f"{log}.{ext}", "wb") as o:
                subprocess.run(pack, stdin=i, stdout=o, check=True)
        with open(stamp, "w") as f:
            f.write(str(a.size))

    print(f"{a.size} MiB log, medians of {a.rounds} interleaved rounds" + (f", pinned to CPUs {a.pin}" if a.pin else ""))
    print(f"{'format':10} {'command':>9} " + " ".join(f"{m:>16}" for m in MODES))
    for name, ext, _, unpack in FORMATS:
        if name.split()[0] not in a.formats.split(","):
            continue
        packed = f"{log}.{ext}"
        times = {k: [] for k in ["command"] + MODES}
        for _ in range(a.rounds):
            with open(packed, "rb") as i:
                times["command"].append(run(unpack, a.pin, stdin=i))
            for m in MODES[:-1]:
                times[m].append(run([TOOL, packed, m], a.pin))
            times["logsift"].append(whole_run(a.dir, packed, a.pin))
        base = statistics.median(times["command"])
        cells = []
        for m in MODES:
            t = statistics.median(times[m])
            cells.append(f"{t * 1000:7.0f} ms {t / base:5.2f}")
        print(f"{name:10} {base * 1000:6.0f} ms " + " ".join(f"{c:>16}" for c in cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
