#!/usr/bin/env python3
"""A run again over the result files of the run before, against a run with
no result files there, on all CPUs, pair by pair in one loop:

    bench/rerun_bench.py BUILD [--baseline OTHER_BUILD] [--runs N] [--sync]

BUILD (and OTHER_BUILD, an earlier build measured in the same loop) is a
build folder with zanfo and bench/zanfo_generate. The cases are 10^7 lines
of Nc 2 fitted at order 1 and 10^8 lines of Nc 3 at order 3, the data made
once into the work folder (--work, the build's folder by default; 3 GB).
Each pair is the run over no files (made after the files of the run before
were removed and the disk synced, outside the clock) and the run again over
the files it left, the builds taking turns to go first;
the ratio is the median of the pairs' again / fresh. On ext4 a rename over
an existing file writes the new file's data first, inside the rename, which
the run over no file never waits for; zanfo swaps the names instead. With
--sync, ZANFO_SYNC=1 as well: each result file reaches the disk before it
takes its name. Also the I/O floor of each case's text both ways (bench/
zanfo_floor text), by the swap and by the plain rename.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

CASES = [(10**7, 2, 1), (10**8, 3, 3)]
RESULT_FILES = ["ZANFO.OUT", "ZANFO.COD", "ZANFO.PLT"]


def power(lines):
    return f"10^{len(str(lines)) - 1}"


def make_data(build, work, lines, nc):
    path = os.path.join(work, f"rerun-{lines}-{nc}.txt")
    if not os.path.exists(path):
        with open(path + ".part", "w") as out:
            subprocess.run([os.path.join(build, "bench", "zanfo_generate"), str(lines), str(nc),
                            "1"], stdout=out, check=True)
        os.rename(path + ".part", path)
    return path


def remove_results(folder):
    for name in RESULT_FILES:
        try:
            os.remove(os.path.join(folder, name))
        except FileNotFoundError:
            pass


def timed_run(zanfo, data, nc, no, folder, env):
    start = time.perf_counter()
    done = subprocess.run([zanfo, data, str(nc), str(no)], cwd=folder, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{zanfo} failed: {done.stderr}")
    return seconds


def floor(build, lines, folder, plain):
    tool = os.path.join(build, "bench", "zanfo_floor")
    target = os.path.join(folder, "floor.out")
    extra = [str(os.cpu_count()), "rename"] if plain else []
    times = []
    for fresh in (True, False):
        if fresh and os.path.exists(target):
            os.remove(target)
        done = subprocess.run([tool, "text", str(lines), target] + extra, capture_output=True,
                              text=True, check=True)
        figures = dict(zip(done.stdout.split()[0::2], done.stdout.split()[1::2]))
        times.append((float(figures["seconds"]), float(figures["replace"])))
    os.remove(target)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--baseline", help="another build, measured in the same loop")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", help="where the data and the runs' files go")
    parser.add_argument("--sync", action="store_true", help="also with ZANFO_SYNC=1")
    parser.add_argument("--cases", default="0,1", help="which of the cases, by index")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or args.build)
    builds = [("this", build, {})]
    if args.sync:
        builds.append(("this, ZANFO_SYNC=1", build, {"ZANFO_SYNC": "1"}))
    if args.baseline:
        builds.append(("baseline", os.path.abspath(args.baseline), {}))
    print("| lines | Nc | No | build | fresh s | again s | again / fresh |")
    print("|---:|---:|---:|---|---:|---:|---:|")
    rows = []
    for index in (int(c) for c in args.cases.split(",")):
        lines, nc, no = CASES[index]
        data = make_data(build, work, lines, nc)
        folder = os.path.join(work, f"rerun-{lines}")
        os.makedirs(folder, exist_ok=True)
        fresh = {name: [] for name, _, _ in builds}
        again = {name: [] for name, _, _ in builds}
        for run in range(args.runs):
            # Each build first in turn, and each pair from a disk with nothing
            # left to write: a pair then meets no write-back of another's files.
            turn = run % len(builds)
            for name, folder_of_build, extra in builds[turn:] + builds[:turn]:
                env = dict(os.environ, **extra)
                zanfo = os.path.join(folder_of_build, "zanfo")
                remove_results(folder)
                os.sync()
                fresh[name].append(timed_run(zanfo, data, nc, no, folder, env))
                again[name].append(timed_run(zanfo, data, nc, no, folder, env))
        for name, _, _ in builds:
            ratio = statistics.median(a / f for a, f in zip(again[name], fresh[name]))
            print(f"| {power(lines)} | {nc} | {no} | {name} | {statistics.median(fresh[name]):.3f}"
                  f" | {statistics.median(again[name]):.3f} | {ratio:.3f} |", flush=True)
        remove_results(folder)
        swap = floor(build, lines, folder, False)
        plain = floor(build, lines, folder, True)
        rows.append((lines, swap, plain))
    print("\nThe floor of the text alone (zanfo_floor text), seconds: put in place of no file, "
          "and again over the file it left; in brackets the step that puts it in place.\n")
    print("| lines | swap: fresh | swap: again | rename: fresh | rename: again |")
    print("|---:|---:|---:|---:|---:|")
    for lines, swap, plain in rows:
        print(f"| {power(lines)} | " + " | ".join(f"{t:.3f} ({r:.3f})" for t, r in swap + plain)
              + " |")


if __name__ == "__main__":
    main()
