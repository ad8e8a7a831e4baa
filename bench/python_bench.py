#!/usr/bin/python3
"""The Python module against the program and against numpy, in one run.

1. zanfo.fit on a 10^7-line file beside the program on the same file, run
   for run: the wall time of each, and the ratio of each pair (the fit call
   alone, and the fit with fit.write(), which writes what the program
   writes).
2. zanfo.fit_arrays on arrays of 10^7 rows at (Nc 3, No 3) and (Nc 5, No 4)
   beside numpy's lstsq on the design of the same terms: the wall time of
   each, their ratio, and the memory each takes beyond the arrays
   themselves (the peak resident memory of the call less the resident
   memory before it).

Every timed call runs in a fresh process, the program's passes and the
module's on all CPUs. The data come from bench/zanfo_generate (the seeded
files of bench/throughput.py). Needs the bench build (cmake --workflow
--preset bench) with the module, and Debian's python3-numpy.

    /usr/bin/python3 bench/python_bench.py [--runs 3] [--lines 10000000] [--scratch DIR]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Run in a child: the figures of one call, printed as "seconds peak_kib base_kib".
CHILD = r"""
import sys, time
sys.path.insert(0, sys.argv[1])
import numpy as np

def rss_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])

def measured(call):
    base = rss_kib("VmRSS:")
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")  # the peak from here on
    start = time.perf_counter()
    call()
    seconds = time.perf_counter() - start
    print(seconds, rss_kib("VmHWM:"), base)

kind, path, nc, order = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
if kind in ("fit", "fit+write"):
    import zanfo
    def call():
        f = zanfo.fit(path, nc, order)
        if kind == "fit+write":
            f.write(".")
    measured(call)
    sys.exit(0)
values = np.fromfile(path, sep=" ").reshape(-1, nc)
y = np.ascontiguousarray(values[:, 0])
x = np.ascontiguousarray(values[:, 1:])
del values
if kind == "fit_arrays":
    import zanfo
    measured(lambda: zanfo.fit_arrays(y, x, order))
else:
    import zanfo
    terms = zanfo.fit_arrays(y[:1000], x[:1000], order).terms  # zanfo's term order
    def call():
        design = np.empty((len(y), len(terms)))
        for t, powers in enumerate(terms):
            column = np.ones(len(y))
            for v, p in enumerate(powers):
                for _ in range(p):
                    column *= x[:, v]
            design[:, t] = column
        np.linalg.lstsq(design, y, rcond=None)
    measured(call)
"""


def child(package, kind, path, nc, order, cwd, env=None):
    done = subprocess.run([sys.executable, "-c", CHILD, package, kind, path, str(nc), str(order)],
                          cwd=cwd, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"{kind} failed:\n{done.stdout}{done.stderr}")
    seconds, peak, base = done.stdout.split()
    return float(seconds), int(peak), int(base)


def program(zanfo, path, nc, order, cwd):
    start = time.perf_counter()
    done = subprocess.run([zanfo, path, str(nc), str(order)], cwd=cwd, capture_output=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"zanfo failed on {path}:\n{done.stdout.decode()}")
    return seconds


def generate(build, scratch, lines, nc):
    path = os.path.join(scratch, f"data_{lines}_{nc}.dat")
    if not os.path.exists(path):
        with open(path, "wb") as out:
            subprocess.run([os.path.join(build, "bench", "zanfo_generate"), str(lines), str(nc),
                            "2026"], stdout=out, check=True)
    return path


def mib(kib):
    return f"{kib / 1024:.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "bench"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--lines", type=int, default=10_000_000)
    parser.add_argument("--scratch", default=None)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    zanfo = os.path.join(build, "zanfo")
    package = os.path.join(build, "python")
    for need in (zanfo, os.path.join(package, "zanfo", "__init__.py")):
        if not os.path.exists(need):
            sys.exit(f"missing {need}: cmake --workflow --preset bench, with python3-pybind11")
    scratch = tempfile.mkdtemp(dir=args.scratch, prefix="zanfo-python-bench-")
    # numpy as its users run it: Debian's BLAS on every core, without the
    # workplace's OpenBLAS settings that slow it.
    numpy_env = {k: v for k, v in os.environ.items() if not k.startswith("OPENBLAS_")}
    try:
        lines = args.lines
        print(f"# {lines} lines, {args.runs} runs each, {os.cpu_count()} CPUs, "
              f"load {os.getloadavg()[0]:.1f}")
        path = generate(build, scratch, lines, 3)
        work = os.path.join(scratch, "work")
        os.mkdir(work)
        print("\n| Nc | No | program s | zanfo.fit s | fit / program | fit+write s | "
              "fit+write / program |")
        print("|---:|---:|---:|---:|---:|---:|---:|")
        rows = {"program": [], "fit": [], "fit+write": []}
        ratios = {"fit": [], "fit+write": []}
        for _ in range(args.runs):
            p = program(zanfo, path, 3, 3, work)
            rows["program"].append(p)
            for kind in ("fit", "fit+write"):
                s = child(package, kind, path, 3, 3, work)[0]
                rows[kind].append(s)
                ratios[kind].append(s / p)
        med = {k: statistics.median(v) for k, v in rows.items()}
        print(f"| 3 | 3 | {med['program']:.3f} | {med['fit']:.3f} | "
              f"{statistics.median(ratios['fit']):.3f} | {med['fit+write']:.3f} | "
              f"{statistics.median(ratios['fit+write']):.3f} |")

        print("\n| Nc | No | fit_arrays s | lstsq s | lstsq / fit_arrays | fit_arrays MiB beyond "
              "the arrays | lstsq MiB beyond the arrays |")
        print("|---:|---:|---:|---:|---:|---:|---:|")
        for nc, order in ((3, 3), (5, 4)):
            path = generate(build, scratch, lines, nc)
            ours, theirs, pairs = [], [], []
            for _ in range(args.runs):
                a = child(package, "fit_arrays", path, nc, order, work)
                b = child(package, "lstsq", path, nc, order, work, numpy_env)
                ours.append(a)
                theirs.append(b)
                pairs.append(b[0] / a[0])
            beyond = lambda figures: max(peak - base for _, peak, base in figures)
            print(f"| {nc} | {order} | {statistics.median(s for s, _, _ in ours):.3f} | "
                  f"{statistics.median(s for s, _, _ in theirs):.3f} | "
                  f"{statistics.median(pairs):.1f} | {mib(beyond(ours))} | {mib(beyond(theirs))} |")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
