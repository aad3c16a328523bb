#!/usr/bin/env python3
"""Times logsift against grep -F, ripgrep -F and cat on generated logs.

    bench/compare.py [--size MIB] [--dense-size MIB] [--rounds N] [--pin CPUS]
                     [--only sparse|dense] [--no-build]

Builds the `bench` preset and generates, once and deterministically, a
realistic log of --size MiB (256) with about one hit per MiB, and one of
--dense-size MiB (64) with 10,000 hit blocks per MiB. Then, in interleaved
rounds (logsift, grep, rg, cat, logsift, grep, ...), medians of --rounds
(at least 5):

  sparse: 1, 10 and 999 keywords, on all CPUs and with every tool pinned
          to the two CPUs --pin names (taskset), against
          `grep -F -c -f words log` and `rg -F -c -f words log` counting
          their matching lines into a file, and `cat log > /dev/null`, the
          time it takes to read the log;
  dense:  10 keywords on all CPUs against `grep -F -f words log` writing
          its matching lines to a file.

logsift answers its prompt from a file, writes its extract and summary
files anew each time and its screen text to /dev/null. The ratios are
logsift's time over the peer's, beside the goals; the peak memory is
logsift's own (its process's maximum resident set, read by /usr/bin/time).
A peer that is not installed is reported and left out; nothing is
installed.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
LOGSIFT = os.path.join(BUILD, "logsift")
LOGGEN = os.path.join(BUILD, "bench", "logsift_loggen")
MEMORY_GOAL_MIB = 32

# (keyword lists, pinned) -> {peer: the most logsift's time may be of the peer's}
GOALS = {
    ("k1", False): {"grep": 0.5, "rg": 0.7, "cat": 1.2},
    ("k10", False): {"grep": 0.5, "rg": 0.7, "cat": 1.2},
    ("k999", False): {"grep": 0.3, "rg": 0.2, "cat": 2.0},
    ("k10", True): {"grep": 0.7, "rg": 1.0},
    ("k999", True): {"grep": 0.7, "rg": 1.0},
    ("dense", False): {"grep": 1.0},
}


def build():
    subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def generate(directory, size, hits):
    stamp = os.path.join(directory, "made")
    want = f"{size} {hits} 3\n"
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    shutil.rmtree(directory, ignore_errors=True)
    subprocess.run([LOGGEN, directory, str(size), str(hits)], check=True)
    for keywords in ("k1", "k10", "k999"):
        d = os.path.join(directory, keywords)
        os.symlink("../log.dat", os.path.join(d, "LOG.DAT"))
        with open(os.path.join(d, "answer"), "wb") as f:
            f.write(b"LOG.DAT\r")
    with open(stamp, "w") as f:
        f.write(want)


def timed(command, cwd, stdin=None, stdout=None, fresh=(), memory=None):
    """Runs a command; returns its seconds. The files in `fresh` are removed
    first, so that every tool writes new files. With `memory`, the command
    runs under /usr/bin/time, which writes its peak resident KiB there."""
    for name in fresh:
        if os.path.exists(name):
            os.unlink(name)
    if memory:
        command = ["/usr/bin/time", "-f", "%M", "-o", memory] + command
    stdin_file = open(stdin, "rb") if stdin else subprocess.DEVNULL
    stdout_file = open(stdout, "wb") if stdout else subprocess.DEVNULL
    start = time.perf_counter()
    code = subprocess.call(command, cwd=cwd, stdin=stdin_file, stdout=stdout_file)
    seconds = time.perf_counter() - start
    if stdin:
        stdin_file.close()
    if stdout:
        stdout_file.close()
    if code not in (0, 1):
        sys.exit(f"{command} failed with {code}")
    return seconds


def rounds(tools, count):
    """Medians over `count` rounds, each running every tool once in turn."""
    times = {name: [] for name, _ in tools}
    for _ in range(count):
        for name, run in tools:
            times[name].append(run())
    return {name: statistics.median(t) for name, t in times.items()}


def report(title, size_mib, medians, peak_kib, goals):
    print(f"\n{title}")
    print(f"  {'':24}{'median s':>10}{'MiB/s':>8}   logsift/peer   goal")
    missed = []
    for name, seconds in medians.items():
        line = f"  {name:24}{seconds:10.3f}{size_mib / seconds:8.0f}"
        if name != "logsift":
            ratio = medians["logsift"] / seconds
            peer = name.split()[0]
            goal = goals.get(peer)
            mark = "" if goal is None else f"  <= {goal:.1f} {'ok' if ratio <= goal else 'MISSED'}"
            if goal is not None and ratio > goal:
                missed.append(f"{title}: {peer} {ratio:.2f} > {goal}")
            line += f"   {ratio:12.2f}{mark}"
        print(line)
    mib = peak_kib / 1024
    ok = mib < MEMORY_GOAL_MIB
    print(f"  logsift peak memory: {mib:.1f} MiB  (< {MEMORY_GOAL_MIB}: {'ok' if ok else 'MISSED'})")
    if not ok:
        missed.append(f"{title}: memory {mib:.1f} MiB")
    return missed


class Peak:
    """The largest peak resident set of logsift over all its runs."""

    def __init__(self, path):
        self.path = path
        self.kib = 0

    def take(self):
        with open(self.path) as f:
            self.kib = max(self.kib, int(f.read().split()[-1]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--dense-size", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--pin", default="0,1", help="the two CPUs of the pinned runs (taskset -c)")
    parser.add_argument("--only", choices=("sparse", "dense"))
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if args.rounds < 5:
        sys.exit("at least 5 rounds")
    if not args.no_build:
        build()
    peers = {}
    for peer in ("grep", "rg", "cat", "taskset"):
        peers[peer] = shutil.which(peer)
        if peers[peer] is None:
            print(f"{peer} is not installed: it is left out")
    if not os.path.exists("/usr/bin/time"):
        sys.exit("/usr/bin/time (Debian: time) is needed to read logsift's peak memory")
    data = os.path.join(BUILD, "data")
    os.makedirs(data, exist_ok=True)
    sparse = os.path.join(data, f"sparse-{args.size}")
    dense = os.path.join(data, f"dense-{args.dense_size}")
    if args.only != "dense":
        generate(sparse, args.size, 1)
    if args.only != "sparse":
        generate(dense, args.dense_size, 10000)
    peer_out = os.path.join(data, "peer.out")
    peak_file = os.path.join(data, "peak")
    print(f"CPUs (nproc): {os.cpu_count()}; pinned runs on CPUs {args.pin}; rounds: {args.rounds}")
    missed = []

    def tools_for(d, pinned, peer_commands):
        pin = [peers["taskset"], "-c", args.pin] if pinned else []
        outputs = [os.path.join(d, "LOG.out"), os.path.join(d, "LOG.sum")]
        peak = Peak(peak_file)

        def logsift():
            seconds = timed(pin + [LOGSIFT], d, stdin=os.path.join(d, "answer"), fresh=outputs, memory=peak_file)
            peak.take()
            return seconds

        tools = [("logsift", logsift)]
        for name, command in peer_commands:
            if peers[command[0]] is None:
                continue
            to_file = name != "cat > /dev/null"
            tools.append((name, lambda c=command, f=to_file: timed(
                pin + c, d, stdout=peer_out if f else None, fresh=[peer_out] if f else [])))
        return tools, peak

    pinnings = [False] + ([True] if peers["taskset"] else [])
    for pinned in pinnings if args.only != "dense" else []:
        for keywords in ("k1", "k10", "k999"):
            if (keywords, pinned) not in GOALS and pinned:
                continue
            d = os.path.join(sparse, keywords)
            log = os.path.join(sparse, "log.dat")
            words = os.path.join(d, "words")
            peer_commands = [("grep -F -c -f", ["grep", "-F", "-c", "-f", words, log]),
                             ("rg -F -c -f", ["rg", "-F", "-c", "-f", words, log])]
            if not pinned:
                peer_commands.append(("cat > /dev/null", ["cat", log]))
            tools, peak = tools_for(d, pinned, peer_commands)
            medians = rounds(tools, args.rounds)
            where = f"pinned to CPUs {args.pin}" if pinned else "all CPUs"
            missed += report(f"{args.size} MiB, ~1 hit/MiB, {keywords[1:]} keyword(s), {where}", args.size, medians,
                             peak.kib, GOALS.get((keywords, pinned), {}))

    if args.only != "sparse":
        d = os.path.join(dense, "k10")
        log = os.path.join(dense, "log.dat")
        words = os.path.join(d, "words")
        tools, peak = tools_for(d, False, [("grep -F -f > file", ["grep", "-F", "-f", words, log])])
        medians = rounds(tools, args.rounds)
        written = (os.path.getsize(os.path.join(d, "LOG.out")) + os.path.getsize(peer_out)) / 1048576
        missed += report(f"{args.dense_size} MiB, 10,000 hit blocks per MiB, 10 keywords, all CPUs "
                         f"(extract and grep's lines: {written:.0f} MiB)", args.dense_size, medians, peak.kib,
                         GOALS[("dense", False)])

    print("\ngoals missed:" if missed else "\nevery goal met")
    for m in missed:
        print(f"  {m}")


if __name__ == "__main__":
    main()
