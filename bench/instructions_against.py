#!/usr/bin/env python3
"""Instructions of one thread, this zanfo against another build, at 10^6
lines for (Nc 2, No 1), (3, 3) and (5, 4): valgrind's callgrind count,
which the load of the machine does not move. A change that adds work to
every line of the passes shows here first.

    python3 bench/instructions_against.py OTHER_ZANFO [--this build/bench/zanfo]
                                          [--build build/bench] [--data DIR] [--limit 1.01]

The data are the seeded files of bench/zanfo_generate (seed 2026), made in a
temporary folder, or DIR/d2_1e6.dat, d3_1e6.dat and d5_1e6.dat where --data
names a folder that holds them. Prints a markdown table; with --limit, ends
with status 1 when a ratio this / other exceeds it.
"""
import argparse
import os
import shutil
import sys
import tempfile

from against_build import generate, instructions

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CASES = ((2, 1), (3, 3), (5, 4))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("other")
    parser.add_argument("--this", default=None)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--data", default=None)
    parser.add_argument("--limit", type=float, default=None)
    options = parser.parse_args()
    this = os.path.abspath(options.this or os.path.join(options.build, "zanfo"))
    other = os.path.abspath(options.other)
    if shutil.which("valgrind") is None:
        print("skipped: needs valgrind")
        return 77
    folder = tempfile.mkdtemp(prefix="zanfo-count-")
    worst = 0.0
    try:
        print("| 10^6 lines, one thread | this instructions | other | this / other |")
        print("|---|---:|---:|---:|")
        for nc, no in CASES:
            if options.data:
                name = os.path.abspath(os.path.join(options.data, f"d{nc}_1e6.dat"))
            else:
                name = generate(options.build, folder, f"count{nc}.dat", 10**6, nc)
            args = [name, str(nc), str(no)]
            a = instructions(this, args, folder)
            b = instructions(other, args, folder)
            worst = max(worst, a / b)
            print(f"| {nc} {no} | {a:,} | {b:,} | {a / b:.4f} |")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if options.limit is not None and worst > options.limit:
        print(f"a ratio of {worst:.4f} exceeds {options.limit}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
