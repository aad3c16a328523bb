#!/usr/bin/env python3
"""Times logsift against its read limit, grep -F, ripgrep -F and the
decompressors, on generated logs, beside the goals.

    bench/compare.py [--size MIB] [--dense-size MIB] [--packed-size MIB]
                     [--rounds N] [--one CPU] [--pin CPUS]
                     [--only sparse|dense|fifo|packed] [--no-build]

Builds the `bench` preset and generates, once and deterministically, a
realistic log of --size MiB (256) with about one hit per MiB, one of
--dense-size MiB (64) with 10,000 hit blocks per MiB, and the first
--packed-size MiB (64) of the sparse log packed with `gzip -6` and with
`zstd -3`. Then, in interleaved rounds (logsift, then each peer, then
logsift again, ...), medians of --rounds (at least 5):

  sparse: 1, 10 and 999 keywords, on all CPUs, pinned to the one CPU
          --one names (1 and 10 keywords) and to the two CPUs --pin names
          (10 and 999 keywords), every tool under the same `taskset`,
          against
            the read limit: `logsift_readlimit log`, as many threads as
              logsift searches with reading the log at offsets in 1 MiB
              pieces and counting its spaces, the least any scan must do;
            `grep -F -c -f words log` and `rg -F -c -f words log`
              counting their matching lines into a file;
  dense:  10 keywords on all CPUs against `grep -F -f words log` writing
          its matching lines to a file;
  fifo:   10 keywords, logsift reading a FIFO that `cat log` feeds,
          against `cat log | grep -F -c -f words`, `cat log | rg ...` and
          `cat log | cat > /dev/null`;
  packed: 10 keywords on a gzip and a zstd log against
          `gzip -dc | grep -F -c -f words`, `rg -z -F -c -f words` and
          the decompressor alone (`gzip -dc > /dev/null`), the same with
          zstd. logsift is timed on them only where it reads them: where
          its summary of the packed log is not that of the plain log, the
          row says so and times the peers alone.

logsift answers its prompt from a file, writes its extract and summary
files anew each time and its screen text to /dev/null. The ratios are
logsift's time over the peer's, beside the goals of issue 21; the peak
memory is logsift's own (its process's maximum resident set, read by
/usr/bin/time in one more run, untimed), whose goal is under 32 MiB in
every row. A peer that is
not installed is reported and left out; nothing is installed.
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
READ_LIMIT = os.path.join(BUILD, "bench", "logsift_readlimit")
MEMORY_GOAL_MIB = 32

# row -> {peer: the most logsift's time may be of the peer's}
GOALS = {
    ("k1", "all"): {"read limit": 1.3, "grep": 0.3, "rg": 0.5},
    ("k10", "all"): {"read limit": 1.3, "grep": 0.3, "rg": 0.5},
    ("k999", "all"): {"read limit": 1.6, "grep": 0.2, "rg": 0.15},
    ("k1", "one"): {"read limit": 1.3, "rg": 0.9},
    ("k10", "one"): {"read limit": 1.3, "rg": 0.9},
    ("k10", "two"): {"read limit": 1.3, "grep": 0.5, "rg": 0.7},
    ("k999", "two"): {"read limit": 1.3, "grep": 0.5, "rg": 0.7},
    ("dense", "all"): {"grep": 0.6},
    ("fifo", "all"): {"cat | grep": 0.6, "cat | rg": 0.8, "cat | cat": 1.3},
    ("gzip", "all"): {"gzip -dc | grep": 0.5, "rg -z": 0.5, "gzip -dc": 0.7},
    ("zstd", "all"): {"zstd -dc | grep": 0.5, "rg -z": 0.5, "zstd -dc": 1.2},
}
PACKERS = {"gzip": (["gzip", "-6", "-c"], ".gz"), "zstd": (["zstd", "-3", "-q", "-c"], ".zst")}


def build():
    subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def answer_in(directory, name):
    with open(os.path.join(directory, "answer"), "wb") as f:
        f.write(name.encode() + b"\r")


def generate(directory, size, hits):
    stamp = os.path.join(directory, "made")
    want = f"{size} {hits} 4\n"
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    shutil.rmtree(directory, ignore_errors=True)
    subprocess.run([LOGGEN, directory, str(size), str(hits)], check=True)
    for keywords in ("k1", "k10", "k999"):
        d = os.path.join(directory, keywords)
        os.symlink("../log.dat", os.path.join(d, "LOG.DAT"))
        answer_in(d, "LOG.DAT")
    with open(stamp, "w") as f:
        f.write(want)


def pack(sparse, directory, size, peers):
    """The first `size` MiB of the sparse log, plain and packed, each in a
    folder of its own with the 10 keywords."""
    stamp = os.path.join(directory, "made")
    want = f"{size} 1\n"
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    plain = os.path.join(directory, "log.dat")
    with open(os.path.join(sparse, "log.dat"), "rb") as src, open(plain, "wb") as dst:
        dst.write(src.read(size << 20))
    for kind in ["plain"] + [k for k in PACKERS if peers[k]]:
        d = os.path.join(directory, kind)
        os.makedirs(d)
        shutil.copy(os.path.join(sparse, "k10", "logsift.ini"), d)
        shutil.copy(os.path.join(sparse, "k10", "words"), d)
        if kind == "plain":
            os.symlink("../log.dat", os.path.join(d, "LOG.DAT"))
        else:
            command, suffix = PACKERS[kind]
            with open(plain, "rb") as src, open(os.path.join(directory, "log" + suffix), "wb") as dst:
                subprocess.run(command, stdin=src, stdout=dst, check=True)
            # The log's own name is what a rotated log has; logsift takes
            # what its first bytes are, whatever its name.
            os.symlink("../log" + suffix, os.path.join(d, "LOG.DAT"))
        answer_in(d, "LOG.DAT")
    with open(stamp, "w") as f:
        f.write(want)


def timed(command, cwd, stdin=None, stdout=None, fresh=(), shell=False):
    """Runs a command; returns its seconds. The files in `fresh` are removed
    first, so that every tool writes new files."""
    for name in fresh:
        if os.path.exists(name):
            os.unlink(name)
    stdin_file = open(stdin, "rb") if stdin else subprocess.DEVNULL
    stdout_file = open(stdout, "wb") if stdout else subprocess.DEVNULL
    start = time.perf_counter()
    code = subprocess.call(command, cwd=cwd, stdin=stdin_file, stdout=stdout_file, shell=shell)
    seconds = time.perf_counter() - start
    if stdin:
        stdin_file.close()
    if stdout:
        stdout_file.close()
    if code not in (0, 1):
        sys.exit(f"{command} failed with {code}")
    return seconds


def peak_kib(command, cwd, stdin=None, shell=False):
    """logsift's peak resident set in KiB, read by /usr/bin/time in a run of
    its own: under it every timed run would take some milliseconds more.
    `command` names logsift as `{logsift}`."""
    memory = os.path.join(cwd, ".peak")
    wrapped = f"/usr/bin/time -f %M -o {memory} {LOGSIFT}"
    if shell:
        command = command.replace("{logsift}", wrapped)
    else:
        command = [part for c in command for part in (wrapped.split() if c == "{logsift}" else [c])]
    timed(command, cwd, stdin=stdin, shell=shell)
    with open(memory) as f:
        return int(f.read().split()[-1])


def rounds(tools, count):
    """Medians over `count` rounds, each running every tool once in turn."""
    times = {name: [] for name, _ in tools}
    for _ in range(count):
        for name, run in tools:
            times[name].append(run())
    return {name: statistics.median(t) for name, t in times.items()}


def report(title, size_mib, medians, peak, goals, note=None):
    print(f"\n{title}")
    print(f"  {'':34}{'median s':>10}{'MiB/s':>8}   logsift/peer   goal")
    missed = []
    if note:
        print(f"  logsift: {note}")
    for name, seconds in medians.items():
        line = f"  {name:34}{seconds:10.3f}{size_mib / seconds:8.0f}"
        if name != "logsift" and "logsift" in medians:
            ratio = medians["logsift"] / seconds
            goal = goals.get(name)
            mark = "" if goal is None else f"  <= {goal:.2f} {'ok' if ratio <= goal else 'MISSED'}"
            if goal is not None and ratio > goal:
                missed.append(f"{title}: {name} {ratio:.2f} > {goal}")
            line += f"   {ratio:12.2f}{mark}"
        elif name != "logsift" and name in goals:
            line += f"   {'':12}  <= {goals[name]:.2f} (logsift not timed)"
        print(line)
    if peak:
        mib = peak / 1024
        ok = mib < MEMORY_GOAL_MIB
        print(f"  logsift peak memory: {mib:.1f} MiB  (< {MEMORY_GOAL_MIB}: {'ok' if ok else 'MISSED'})")
        if not ok:
            missed.append(f"{title}: memory {mib:.1f} MiB")
    return missed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--dense-size", type=int, default=64)
    parser.add_argument("--packed-size", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--one", default="0", help="the CPU of the runs pinned to one (taskset -c)")
    parser.add_argument("--pin", default="0,1", help="the two CPUs of the runs pinned to two (taskset -c)")
    parser.add_argument("--only", choices=("sparse", "dense", "fifo", "packed"))
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if args.rounds < 5:
        sys.exit("at least 5 rounds")
    if not args.no_build:
        build()
    peers = {}
    for peer in ("grep", "rg", "cat", "taskset", "gzip", "zstd"):
        peers[peer] = shutil.which(peer)
        if peers[peer] is None:
            print(f"{peer} is not installed: it is left out")
    data = os.path.join(BUILD, "data")
    os.makedirs(data, exist_ok=True)
    sparse = os.path.join(data, f"sparse-{args.size}")
    dense = os.path.join(data, f"dense-{args.dense_size}")
    packed = os.path.join(data, f"packed-{args.packed_size}")
    wanted = lambda part: args.only in (None, part)
    if wanted("sparse") or wanted("fifo") or wanted("packed"):
        generate(sparse, args.size, 1)
    if wanted("dense"):
        generate(dense, args.dense_size, 10000)
    if wanted("packed"):
        pack(sparse, packed, min(args.packed_size, args.size), peers)
    peer_out = os.path.join(data, "peer.out")
    print(f"CPUs (nproc): {os.cpu_count()}; runs pinned to one CPU on {args.one}, to two on {args.pin}; "
          f"rounds: {args.rounds}")
    missed = []

    def logsift_run(d, pin, command=None):
        """logsift in `d`, or the shell `command` that runs it there, and
        the peak memory of such a run."""
        outputs = [os.path.join(d, "LOG.out"), os.path.join(d, "LOG.sum")]
        answer = os.path.join(d, "answer")
        if command:
            run = lambda: timed(command.replace("{logsift}", LOGSIFT), d, fresh=outputs, shell=True)
            return run, lambda: peak_kib(command, d, shell=True)
        run = lambda: timed(pin + [LOGSIFT], d, stdin=answer, fresh=outputs)
        return run, lambda: peak_kib(pin + ["{logsift}"], d, stdin=answer)

    def peer_run(d, pin, command, to_file=True, shell=False):
        if shell:
            return lambda: timed(command, d, shell=True, stdout=peer_out if to_file else None,
                                 fresh=[peer_out] if to_file else [])
        return lambda: timed(pin + command, d, stdout=peer_out if to_file else None, fresh=[peer_out] if to_file else [])

    def installed(*names):
        return all(peers[n] is not None for n in names)

    pinnings = [("all", [])]
    if peers["taskset"]:
        pinnings += [("one", [peers["taskset"], "-c", args.one]), ("two", [peers["taskset"], "-c", args.pin])]
    where_of = {"all": "all CPUs", "one": f"pinned to CPU {args.one}", "two": f"pinned to CPUs {args.pin}"}
    for where, pin in pinnings if wanted("sparse") else []:
        for keywords in ("k1", "k10", "k999"):
            if (keywords, where) not in GOALS:
                continue
            d = os.path.join(sparse, keywords)
            log = os.path.join(sparse, "log.dat")
            words = os.path.join(d, "words")
            run, peak = logsift_run(d, pin)
            tools = [("logsift", run), ("read limit", peer_run(d, pin, [READ_LIMIT, log], False))]
            if installed("grep"):
                tools.append(("grep", peer_run(d, pin, ["grep", "-F", "-c", "-f", words, log])))
            if installed("rg"):
                tools.append(("rg", peer_run(d, pin, ["rg", "-F", "-c", "-f", words, log])))
            medians = rounds(tools, args.rounds)
            missed += report(f"{args.size} MiB, ~1 hit/MiB, {keywords[1:]} keyword(s), {where_of[where]}", args.size,
                             medians, peak(), GOALS[(keywords, where)])

    if wanted("dense"):
        d = os.path.join(dense, "k10")
        log = os.path.join(dense, "log.dat")
        words = os.path.join(d, "words")
        run, peak = logsift_run(d, [])
        tools = [("logsift", run)]
        if installed("grep"):
            tools.append(("grep", peer_run(d, [], ["grep", "-F", "-f", words, log])))
        medians = rounds(tools, args.rounds)
        written = (os.path.getsize(os.path.join(d, "LOG.out")) + os.path.getsize(peer_out)) / 1048576
        missed += report(f"{args.dense_size} MiB, 10,000 hit blocks per MiB, 10 keywords, all CPUs, peers writing "
                         f"their lines (extract and grep's lines: {written:.0f} MiB)", args.dense_size, medians,
                         peak(), GOALS[("dense", "all")])

    if wanted("fifo") and installed("cat"):
        d = os.path.join(data, f"fifo-{args.size}")
        log = os.path.join(sparse, "log.dat")
        os.makedirs(d, exist_ok=True)
        for name in ("logsift.ini", "words"):
            shutil.copy(os.path.join(sparse, "k10", name), d)
        fifo = os.path.join(d, "LOG.DAT")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        answer_in(d, "LOG.DAT")
        words = os.path.join(d, "words")
        run, peak = logsift_run(d, [], f"cat {log} > LOG.DAT & {{logsift}} < answer > /dev/null; wait")
        tools = [("logsift", run)]
        if installed("grep"):
            tools.append(("cat | grep", peer_run(d, [], f"cat {log} | grep -F -c -f {words}", shell=True)))
        if installed("rg"):
            tools.append(("cat | rg", peer_run(d, [], f"cat {log} | rg -F -c -f {words}", shell=True)))
        tools.append(("cat | cat", peer_run(d, [], f"cat {log} | cat > /dev/null", to_file=False, shell=True)))
        medians = rounds(tools, args.rounds)
        missed += report(f"{args.size} MiB through a FIFO fed by cat, 10 keywords, all CPUs (peers on a pipe from cat)",
                         args.size, medians, peak(), GOALS[("fifo", "all")])

    for kind in [k for k in PACKERS if peers[k]] if wanted("packed") else []:
        d = os.path.join(packed, kind)
        plain = os.path.join(packed, "plain")
        suffix = PACKERS[kind][1]
        log = os.path.join(packed, "log" + suffix)
        words = os.path.join(d, "words")
        # logsift is timed only where it reads the packed log as the plain one.
        for directory in (plain, d):
            timed([LOGSIFT], directory, stdin=os.path.join(directory, "answer"),
                  fresh=[os.path.join(directory, "LOG.out"), os.path.join(directory, "LOG.sum")])
        reads = open(os.path.join(plain, "LOG.sum"), "rb").read() == (
            open(os.path.join(d, "LOG.sum"), "rb").read() if os.path.exists(os.path.join(d, "LOG.sum")) else None)
        run, peak = logsift_run(d, [])
        tools = [("logsift", run)] if reads else []
        if installed("grep"):
            tools.append((f"{kind} -dc | grep", peer_run(d, [], f"{kind} -dc {log} | grep -F -c -f {words}", shell=True)))
        if installed("rg"):
            tools.append(("rg -z", peer_run(d, [], ["rg", "-z", "-F", "-c", "-f", words, log])))
        tools.append((f"{kind} -dc", peer_run(d, [], f"{kind} -dc {log} > /dev/null", to_file=False, shell=True)))
        medians = rounds(tools, args.rounds)
        note = None if reads else "does not read packed logs yet (its summary differs from the plain log's): not timed"
        size = args.packed_size
        missed += report(f"{size} MiB packed with {' '.join(PACKERS[kind][0][:2])}, 10 keywords, all CPUs", size,
                         medians, peak() if reads else 0, GOALS[(kind, "all")], note)
        if not reads:
            missed.append(f"{kind}: logsift does not read the packed log")

    print("\ngoals missed:" if missed else "\nevery goal met")
    for m in missed:
        print(f"  {m}")


if __name__ == "__main__":
    main()
