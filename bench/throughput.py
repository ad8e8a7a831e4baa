#!/usr/bin/env python3
"""End-to-end throughput of zanfo beside a numpy script and the floor of
reading the data file twice, on seeded data files of 10^5 to 10^7 lines.

    python3 bench/throughput.py [--build build/bench] [--runs 5] [--quick]
                                [--no-peer] [--baseline OTHER_ZANFO]

Needs the bench build (zanfo and bench/zanfo_generate), /usr/bin/time (Debian
package time) and numpy for /usr/bin/python3 (Debian package python3-numpy).
Installs nothing: it names what is missing and stops. The data files go to a
scratch directory (--scratch, default under the system temporary directory)
and are deleted afterwards. Prints a markdown table: medians of --runs runs,
lines per second, the largest peak resident memory of any run, and the
ratios numpy / zanfo and zanfo / floor; with --baseline, a second table of
this zanfo against another build, timed pair by pair in the same loop.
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
PEER = os.path.join(HERE, "numpy_peer.py")
PEER_PYTHON = "/usr/bin/python3"
TIME = "/usr/bin/time"

# (lines, Nc, No, separator)
FULL = [(n, nc, no, sep) for n in (10**5, 10**6, 10**7)
        for nc, no, sep in ((2, 1, "blank"), (3, 3, "comma"), (5, 4, "blank"))]
FULL.append((10**6, 2, 89, "blank"))


def missing_tools(build):
    missing = []
    for name in ("zanfo", os.path.join("bench", "zanfo_generate")):
        if not os.access(os.path.join(build, name), os.X_OK):
            missing.append(f"{os.path.join(build, name)} (build it: cmake --workflow --preset bench)")
    if not os.access(TIME, os.X_OK):
        missing.append(f"{TIME} (Debian package time: apt-get install time)")
    if not os.access(PEER_PYTHON, os.X_OK) or subprocess.run(
            [PEER_PYTHON, "-c", "import numpy"], capture_output=True).returncode != 0:
        missing.append(f"numpy for {PEER_PYTHON} (Debian package python3-numpy: "
                       "apt-get install python3-numpy)")
    return missing


def timed(command, cwd):
    """Wall seconds and peak resident KiB of one run; fails loudly."""
    start = time.perf_counter()
    done = subprocess.run([TIME, "-v"] + command, cwd=cwd, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{done.stdout}{done.stderr}")
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return seconds, rss, done.stdout


def generate(build, scratch, lines, nc, sep):
    path = os.path.join(scratch, f"data_{lines}_{nc}_{sep}.dat")
    if not os.path.exists(path):
        args = [os.path.join(build, "bench", "zanfo_generate"), str(lines), str(nc), "2026"]
        if sep == "comma":
            args.append("comma")
        with open(path, "wb") as out:
            subprocess.run(args, stdout=out, check=True)
    return path


def mib(kib):
    return f"{kib / 1024:.1f}"


def rate(lines, seconds):
    return f"{lines / seconds / 1e6:.2f} M"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "bench"))
    parser.add_argument("--runs", type=int, default=5, help="runs per program and case")
    parser.add_argument("--scratch", default=None, help="where the data files go")
    parser.add_argument("--quick", action="store_true", help="only up to 10^6 lines")
    parser.add_argument("--no-peer", action="store_true", help="leave out the numpy script")
    parser.add_argument("--baseline", default=None,
                        help="another zanfo binary (an older build) to time beside this one, "
                             "run for run, with the ratio of each pair")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    missing = missing_tools(build)
    if args.no_peer:
        missing = [m for m in missing if "numpy" not in m]
    if missing:
        print("missing, install or build first:\n  " + "\n  ".join(missing), file=sys.stderr)
        return 2

    cases = [c for c in FULL if not (args.quick and c[0] > 10**6)]
    scratch = tempfile.mkdtemp(prefix="zanfo-bench-", dir=args.scratch)
    needed = sum(lines * (10 * nc) for lines, nc, _, _ in cases)  # about 10 bytes a column
    free = shutil.disk_usage(scratch).free
    if free < needed * 1.2:
        shutil.rmtree(scratch)
        print(f"need about {needed / 2**30:.1f} GiB in {scratch}, {free / 2**30:.1f} GiB free",
              file=sys.stderr)
        return 2

    zanfo = os.path.join(build, "zanfo")
    rows = []
    try:
        workdir = os.path.join(scratch, "run")
        os.mkdir(workdir)
        for lines, nc, no, sep in cases:
            data = generate(build, scratch, lines, nc, sep)
            times = {"zanfo": [], "numpy": [], "floor": [], "baseline": []}
            peaks = {"zanfo": 0, "numpy": 0, "floor": 0, "baseline": 0}
            pairs = []
            for _ in range(args.runs):
                # Interleaved, so that a slow spell of the machine hits all three.
                s, rss, out = timed([zanfo, data, str(nc), str(no)], workdir)
                if f"{lines} lines {lines} points" not in out:
                    sys.exit(f"zanfo counted wrongly on {data}:\n{out}")
                times["zanfo"].append(s)
                peaks["zanfo"] = max(peaks["zanfo"], rss)
                if args.baseline:
                    b, rss, _ = timed([args.baseline, data, str(nc), str(no)], workdir)
                    times["baseline"].append(b)
                    peaks["baseline"] = max(peaks["baseline"], rss)
                    pairs.append(s / b)
                if not args.no_peer:
                    s, rss, out = timed([PEER_PYTHON, PEER, data, str(nc), str(no)], workdir)
                    times["numpy"].append(s)
                    peaks["numpy"] = max(peaks["numpy"], rss)
                s, rss, _ = timed(["sh", "-c", 'cat "$0" "$0" > /dev/null', data], workdir)
                times["floor"].append(s)
                peaks["floor"] = max(peaks["floor"], rss)
            med = {k: statistics.median(v) for k, v in times.items() if v}
            if pairs:
                med["pairs"] = statistics.median(pairs)
            rows.append((lines, nc, no, med, peaks))
            print(f"done: {lines} lines Nc {nc} No {no}: " +
                  ", ".join(f"{k} {v:.3f} s" for k, v in med.items()), file=sys.stderr, flush=True)
            if lines >= 10**7:
                os.remove(data)  # keep the scratch space small
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"Medians of {args.runs} runs; peak RSS is the largest of them. "
          "Floor: `cat FILE FILE > /dev/null`.\n")
    print("| lines | Nc | No | zanfo s | zanfo lines/s | zanfo peak RSS MiB | numpy s | "
          "numpy peak RSS MiB | floor s | numpy / zanfo | zanfo / floor |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for lines, nc, no, med, peaks in rows:
        z = med["zanfo"]
        n = med.get("numpy")
        f = med["floor"]
        print(f"| 10^{len(str(lines)) - 1} | {nc} | {no} | {z:.3f} | {rate(lines, z)} | "
              f"{mib(peaks['zanfo'])} | "
              + (f"{n:.2f} | {mib(peaks['numpy'])} | " if n else "- | - | ")
              + f"{f:.3f} | " + (f"{n / z:.1f} | " if n else "- | ") + f"{z / f:.1f} |")
    if args.baseline:
        print(f"\nAgainst the baseline {args.baseline}, run for run in the same loop; "
              "the ratio is the median of the pairs' ratios.\n")
        print("| lines | Nc | No | zanfo s | baseline s | zanfo / baseline |")
        print("|---:|---:|---:|---:|---:|---:|")
        for lines, nc, no, med, _ in rows:
            print(f"| 10^{len(str(lines)) - 1} | {nc} | {no} | {med['zanfo']:.3f} | "
                  f"{med['baseline']:.3f} | {med['pairs']:.3f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
