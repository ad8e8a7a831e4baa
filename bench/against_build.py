#!/usr/bin/env python3
"""This zanfo against another build of it, on the runs people make most
(a short file, many times over, in a script) and on long ones: wall time
pair by pair, peak memory (/usr/bin/time), and on one thread the instructions executed.

    python3 bench/against_build.py OTHER_ZANFO [--build build/bench] [--runs 21]
                                   [--long-runs 5] [--no-long] [--no-count]

Cases, each run in turn with the other build so that a slow spell of the
machine hits both:
  - the bundled 25-line example (examples/calibration.dat, Nc 2, No 2) and a
    10^5-line file (Nc 3, No 3) with the default thread count;
  - 10^7-line files at (Nc 2, No 1), (3, 3), (5, 4) on all threads and on one
    (ZANFO_THREADS=1), unless --no-long;
  - instructions on one thread at 10^6 lines for the same three cases, under
    valgrind --tool=callgrind (a count that does not depend on the load of
    the machine), unless --no-count.
Prints markdown tables: median seconds of each build, the median of the
pair ratios this / other, and the peak resident memory of a run of each. Data files are seeded (bench/zanfo_generate) and made in a
temporary folder that is deleted afterwards; the 10^7-line files take about
1 GB. Needs the bench build and, for the counts, valgrind.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TIME = "/usr/bin/time"
ROOT = os.path.dirname(HERE)


def run_once(command, cwd, env):
    """Wall seconds of one run."""
    start = time.monotonic()
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("failed: " + " ".join(command))
    return wall


def peak_memory(command, cwd, env):
    """Peak resident memory (MiB) of one run, as /usr/bin/time tells it: a
    child of this script would count the script's own pages it was forked
    with."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run([TIME, "-f", "%M", "-o", report.name] + command, cwd=cwd, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1]) / 1024.0


def paired(this, other, args, cwd, runs, threads=None):
    env = dict(os.environ)
    env.pop("ZANFO_THREADS", None)
    if threads is not None:
        env["ZANFO_THREADS"] = str(threads)
    mine, theirs, ratios = [], [], []
    run_once([this] + args, cwd, env)  # the page cache and the loader warm for both
    run_once([other] + args, cwd, env)
    for _ in range(runs):
        a = run_once([this] + args, cwd, env)
        b = run_once([other] + args, cwd, env)
        mine.append(a)
        theirs.append(b)
        ratios.append(a / b)
    peaks = (peak_memory([this] + args, cwd, env), peak_memory([other] + args, cwd, env))
    return statistics.median(mine), statistics.median(theirs), statistics.median(ratios), peaks


def instructions(program, args, cwd):
    env = dict(os.environ)
    env["ZANFO_THREADS"] = "1"
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                           program] + args, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=True)
    found = re.search(r"refs:\s+([\d,]+)", done.stderr)
    return int(found.group(1).replace(",", ""))


def generate(build, folder, name, lines, nc):
    path = os.path.join(folder, name)
    with open(path, "wb") as out:
        subprocess.run([os.path.join(build, "bench", "zanfo_generate"), str(lines), str(nc),
                        "2026"], stdout=out, check=True)
    return name


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("other")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--long-runs", type=int, default=5)
    parser.add_argument("--no-long", action="store_true")
    parser.add_argument("--no-count", action="store_true")
    options = parser.parse_args()
    this = os.path.join(options.build, "zanfo")
    other = os.path.abspath(options.other)
    for program in (this, other):
        if not os.access(program, os.X_OK):
            sys.exit("no program " + program)
    if not os.access(TIME, os.X_OK):
        sys.exit("no " + TIME + " (Debian package time)")
    if not options.no_count and shutil.which("valgrind") is None:
        sys.exit("valgrind is missing (Debian package valgrind), or give --no-count")

    folder = tempfile.mkdtemp(prefix="zanfo-against-")
    try:
        shutil.copy(os.path.join(ROOT, "examples", "calibration.dat"), folder)
        short = generate(options.build, folder, "short.dat", 10**5, 3)
        print("| case | threads | this s | other s | this / other | this peak MiB | other peak MiB |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        cases = [("25-line example, 2 2", ["calibration.dat", "2", "2"], None, options.runs),
                 ("10^5 lines, 3 3", [short, "3", "3"], None, options.runs)]
        if not options.no_long:
            for nc, no in ((2, 1), (3, 3), (5, 4)):
                name = generate(options.build, folder, f"long{nc}.dat", 10**7, nc)
                for threads in (None, 1):
                    cases.append((f"10^7 lines, {nc} {no}", [name, str(nc), str(no)], threads,
                                  options.long_runs))
        for label, args, threads, runs in cases:
            a, b, ratio, peaks = paired(this, other, args, folder, runs, threads)
            shown = "all" if threads is None else str(threads)
            print(f"| {label} | {shown} | {a:.4f} | {b:.4f} | {ratio:.3f} | {peaks[0]:.1f} "
                  f"| {peaks[1]:.1f} |")
        if not options.no_count:
            print()
            print("| 10^6 lines, one thread | this instructions | other | this / other |")
            print("|---|---:|---:|---:|")
            for nc, no in ((2, 1), (3, 3), (5, 4)):
                name = generate(options.build, folder, f"count{nc}.dat", 10**6, nc)
                args = [name, str(nc), str(no)]
                a = instructions(this, args, folder)
                b = instructions(other, args, folder)
                print(f"| {nc} {no} | {a:,} | {b:,} | {a / b:.4f} |")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
