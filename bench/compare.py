#!/usr/bin/env python3
"""Times logsift against grep -F, ripgrep -F and cat on generated logs.

    bench/compare.py [--size MIB] [--dense-size MIB] [--rounds N] [--dense-only]

Builds the `bench` preset, generates (once, deterministically) a realistic
log of --size MiB with about one hit per MiB and one of --dense-size MiB
with 10,000 hit blocks per MiB, and runs interleaved rounds
(logsift, grep, rg, cat, logsift, grep, ...). logsift answers its prompt
from a file and writes standard output to /dev/null; the peers write their
counts to a file (GNU grep stops at the first match when its output is
/dev/null). Prints medians, MiB/s, ratios and logsift's peak memory.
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


def build():
    subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench", "-j8"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def ensure_ripgrep():
    if shutil.which("rg") is None and os.geteuid() == 0 and shutil.which("apt-get"):
        subprocess.run(["apt-get", "install", "-y", "ripgrep"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return shutil.which("rg")


def generate(directory, size, hits):
    stamp = os.path.join(directory, "made")
    want = f"{size} {hits}\n"
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    shutil.rmtree(directory, ignore_errors=True)
    subprocess.run([LOGGEN, directory, str(size), str(hits)], check=True)
    for keywords in ("k10", "k999"):
        d = os.path.join(directory, keywords)
        os.symlink("../log.dat", os.path.join(d, "LOG.DAT"))
        with open(os.path.join(d, "answer"), "wb") as f:
            f.write(b"LOG.DAT\r")
    with open(stamp, "w") as f:
        f.write(want)


def timed(command, cwd, stdin=None, stdout=None, fresh=()):
    """Runs a command; returns (seconds, peak resident KiB). The files in
    `fresh` are removed first, so that every tool writes new files."""
    for name in fresh:
        if os.path.exists(name):
            os.unlink(name)
    stdin_file = open(stdin, "rb") if stdin else subprocess.DEVNULL
    stdout_file = open(stdout, "wb") if stdout else subprocess.DEVNULL
    start = time.perf_counter()
    p = subprocess.Popen(command, cwd=cwd, stdin=stdin_file, stdout=stdout_file)
    _, status, usage = os.wait4(p.pid, 0)
    seconds = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    if stdin:
        stdin_file.close()
    if stdout:
        stdout_file.close()
    if p.returncode not in (0, 1):
        sys.exit(f"{command} failed with {p.returncode}")
    return seconds, usage.ru_maxrss


def rounds(tools, count):
    times = {name: [] for name, _ in tools}
    memory = {name: 0 for name, _ in tools}
    for _ in range(count):
        for name, run in tools:
            seconds, peak = run()
            times[name].append(seconds)
            memory[name] = max(memory[name], peak)
    return {name: statistics.median(t) for name, t in times.items()}, memory


def report(title, size, medians, memory, versus):
    print(f"\n{title}")
    print(f"  {'':18}{'median s':>10}{'MiB/s':>9}   logsift")
    for name, seconds in medians.items():
        ratio = "" if name == "logsift" else f"{seconds / medians['logsift']:.2f}x as fast"
        if name == versus:
            ratio = f"takes {medians['logsift'] / seconds:.2f}x its time"
        print(f"  {name:18}{seconds:10.3f}{size / seconds:9.0f}   {ratio}")
    print(f"  logsift peak memory: {memory['logsift'] / 1024:.1f} MiB")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--dense-size", type=int, default=32)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--dense-only", action="store_true", help="time the dense-hits case alone")
    args = parser.parse_args()
    if args.rounds < 3:
        sys.exit("at least 3 rounds")
    if not args.no_build:
        build()
    rg = ensure_ripgrep()
    data = os.path.join(BUILD, "data")
    os.makedirs(data, exist_ok=True)
    sparse = os.path.join(data, f"sparse-{args.size}")
    dense = os.path.join(data, f"dense-{args.dense_size}")
    if not args.dense_only:
        generate(sparse, args.size, 1)
    generate(dense, args.dense_size, 10000)
    peer_out = os.path.join(data, "peer.out")
    print(f"cores (nproc): {os.cpu_count()}; rounds: {args.rounds}")

    for keywords in () if args.dense_only else ("k999", "k10"):
        d = os.path.join(sparse, keywords)
        log = os.path.join(sparse, "log.dat")
        words = os.path.join(d, "words")
        outputs = [os.path.join(d, "LOG.out"), os.path.join(d, "LOG.sum")]
        tools = [
            ("logsift", lambda: timed([LOGSIFT], d, stdin=os.path.join(d, "answer"), fresh=outputs)),
            ("grep -F -c -f", lambda: timed(["grep", "-F", "-c", "-f", words, log], d, stdout=peer_out,
                                            fresh=[peer_out])),
        ]
        if rg:
            tools.append(("rg -F -c -f", lambda: timed([rg, "-F", "-c", "-f", words, log], d, stdout=peer_out,
                                                       fresh=[peer_out])))
        tools.append(("cat > /dev/null", lambda: timed(["cat", log], d)))
        medians, memory = rounds(tools, args.rounds)
        report(f"{args.size} MiB log, about 1 hit per MiB, {keywords[1:]} keywords", args.size, medians, memory,
               "cat > /dev/null")

    # Dense hits: bound by writing; compared with cat writing the same bytes.
    d = os.path.join(dense, "k10")
    screen = os.path.join(data, "dense-stdout")
    timed([LOGSIFT], d, stdin=os.path.join(d, "answer"), stdout=screen)
    extract = os.path.join(d, "LOG.out")
    shutil.copyfile(extract, os.path.join(data, "dense-extract"))
    copy_script = f'cat "{data}/dense-extract" > "{data}/dense-copy" && cat "{screen}" > /dev/null'
    outputs = [extract, os.path.join(d, "LOG.sum")]
    tools = [
        ("logsift", lambda: timed([LOGSIFT], d, stdin=os.path.join(d, "answer"), fresh=outputs)),
        ("cat, same bytes", lambda: timed(["sh", "-c", copy_script], d, fresh=[f"{data}/dense-copy"])),
    ]
    medians, memory = rounds(tools, args.rounds)
    blocks = open(os.path.join(d, "LOG.sum"), "rb").read().count(b"\r\n")
    out_mib = (os.path.getsize(extract) + os.path.getsize(screen)) / 1048576
    report(f"{args.dense_size} MiB log, 10,000 hit blocks per MiB ({out_mib:.0f} MiB written; "
           f"{blocks} keywords hit)", args.dense_size, medians, memory, "cat, same bytes")


if __name__ == "__main__":
    main()
