#!/usr/bin/env python3
"""End-to-end throughput of zanfo beside its peers: a numpy script, an R
script (data.table's fread, lm.fit, fwrite), a naive C program and the floor
of reading the data file twice; with the thread scaling of zanfo and its peak
memory, on seeded data files of 10^5 to 10^7 lines.

    python3 bench/throughput.py [--build build/bench] [--runs 3] [--quick]
                                [--peers numpy,r,naive] [--threads 1,2,4,8,all]
                                [--memory] [--baseline OTHER_ZANFO]

Needs the bench build (zanfo, bench/zanfo_generate, bench/zanfo_naive),
/usr/bin/time (Debian package time), numpy for /usr/bin/python3 (Debian
package python3-numpy) and Rscript with data.table (Debian packages
r-base-core and r-cran-data.table). Installs nothing: it names what is
missing and stops; --peers leaves peers out. The data files go to a scratch
directory (--scratch, default under the system temporary directory) and are
deleted afterwards. Prints markdown tables: medians of --runs runs (the
programs in turn, so that a slow spell of the machine hits them all), the
largest peak resident memory of any run, ratios peer / zanfo; then for the
largest files zanfo at each thread count (ZANFO_THREADS) with its speed-up
over one thread; with --memory, peak memory at 10^5 and 10^8 lines on one
thread and on all; with --baseline, this zanfo against another build, timed
pair by pair in the same loop.

With --floor, the floors of each case in the same loop, what no
implementation of the passes can beat here: the I/O (the data file read twice
and a file of ZANFO.OUT's size written, with cat, page cache to page cache),
and on all cores with nothing in file order (bench/zanfo_floor) the scan of
every number of the file, the products of the normal equations' triangle and
the text of ZANFO.OUT formatted and written; then zanfo's time over the I/O
floor, and over the I/O plus the products.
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
NUMPY_PEER = os.path.join(HERE, "numpy_peer.py")
R_PEER = os.path.join(HERE, "r_peer.R")
PEER_PYTHON = "/usr/bin/python3"
RSCRIPT = "/usr/bin/Rscript"
TIME = "/usr/bin/time"

# (lines, Nc, No, separator)
CASES = [(n, nc, no, sep) for n in (10**5, 10**6, 10**7)
         for nc, no, sep in ((2, 1, "blank"), (3, 3, "comma"), (5, 4, "blank"))]
CASES.append((10**6, 2, 89, "blank"))
ALL_PEERS = ("numpy", "r", "naive")


def peer_command(peer, build, data, nc, no):
    if peer == "numpy":
        return [PEER_PYTHON, NUMPY_PEER, data, str(nc), str(no)]
    if peer == "r":
        return [RSCRIPT, R_PEER, data, str(nc), str(no)]
    return [os.path.join(build, "bench", "zanfo_naive"), data, str(nc), str(no)]


def missing_tools(build, peers):
    missing = []
    for name in ("zanfo", os.path.join("bench", "zanfo_generate"),
                 os.path.join("bench", "zanfo_naive"), os.path.join("bench", "zanfo_floor")):
        if not os.access(os.path.join(build, name), os.X_OK):
            missing.append(f"{os.path.join(build, name)} (build it: cmake --workflow --preset bench)")
    if not os.access(TIME, os.X_OK):
        missing.append(f"{TIME} (Debian package time: apt-get install time)")
    if "numpy" in peers and (not os.access(PEER_PYTHON, os.X_OK) or subprocess.run(
            [PEER_PYTHON, "-c", "import numpy"], capture_output=True).returncode != 0):
        missing.append(f"numpy for {PEER_PYTHON} (Debian package python3-numpy: "
                       "apt-get install python3-numpy)")
    if "r" in peers and (not os.access(RSCRIPT, os.X_OK) or subprocess.run(
            [RSCRIPT, "-e", "library(data.table)"], capture_output=True).returncode != 0):
        missing.append(f"{RSCRIPT} with data.table (Debian packages r-base-core and "
                       "r-cran-data.table: apt-get install r-base-core r-cran-data.table)")
    return missing


def timed(command, cwd, threads=None):
    """Wall seconds and peak resident KiB of one run; fails loudly."""
    env = dict(os.environ)
    if threads is not None:
        env["ZANFO_THREADS"] = str(threads)
    start = time.perf_counter()
    done = subprocess.run([TIME, "-v"] + command, cwd=cwd, capture_output=True, text=True,
                          env=env)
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


def power(lines):
    return f"10^{len(str(lines)) - 1}"


def load():
    return f"{os.getloadavg()[0]:.1f}"


def floor_seconds(command, cwd):
    """The seconds a floor tool reports of its own timed part."""
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{done.stdout}{done.stderr}")
    return float(re.search(r"seconds ([0-9.]+)", done.stdout).group(1))


def floors(build, data, nc, no, lines, workdir):
    """One measurement of each floor of a case, in seconds."""
    tool = os.path.join(build, "bench", "zanfo_floor")
    out = os.path.join(workdir, "ZANFO.OUT")
    copy = os.path.join(workdir, "floor.out")
    start = time.perf_counter()
    subprocess.run(["sh", "-c", 'cat "$0" "$0" > /dev/null && cat "$1" > "$2"', data, out, copy],
                   check=True)
    io = time.perf_counter() - start
    # The text put in place of no file, then over the file it left: a run
    # and the run again.
    os.remove(copy)
    text = floor_seconds([tool, "text", str(lines), copy], workdir)
    text_over = floor_seconds([tool, "text", str(lines), copy], workdir)
    return {"io": io,
            "scan": floor_seconds([tool, "scan", data], workdir),
            "products": floor_seconds([tool, "products", str(nc), str(no), str(lines)], workdir),
            "text": text, "text over": text_over}


def run_zanfo(zanfo, data, nc, no, workdir, lines, threads=None):
    s, rss, out = timed([zanfo, data, str(nc), str(no)], workdir, threads)
    if f"{lines} lines {lines} points" not in out:
        sys.exit(f"zanfo counted wrongly on {data}:\n{out}")
    return s, rss


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "bench"))
    parser.add_argument("--runs", type=int, default=3, help="runs per program and case")
    parser.add_argument("--scratch", default=None, help="where the data files go")
    parser.add_argument("--quick", action="store_true", help="only up to 10^6 lines")
    parser.add_argument("--peers", default=",".join(ALL_PEERS),
                        help="comma-separated peers among numpy, r, naive; empty for none")
    parser.add_argument("--threads", default="1,2,4,8,all",
                        help="thread counts of the scaling table ('all': every CPU)")
    parser.add_argument("--memory", action="store_true",
                        help="also peak memory at 10^5 and 10^8 lines (needs 3 GB of disk)")
    parser.add_argument("--no-peer", action="store_true", help="leave out every peer")
    parser.add_argument("--baseline", default=None,
                        help="another zanfo binary (an older build) to time beside this one, "
                             "run for run, with the ratio of each pair")
    parser.add_argument("--floor", action="store_true",
                        help="also the floors of each case and zanfo's ratios to them")
    parser.add_argument("--only", default=None,
                        help="only these cases, as NC:NO[,NC:NO...] (e.g. 3:3)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    peers = [] if args.no_peer else [p for p in args.peers.split(",") if p]
    if any(p not in ALL_PEERS for p in peers):
        parser.error(f"peers are {', '.join(ALL_PEERS)}")
    cpus = len(os.sched_getaffinity(0))
    thread_counts = sorted({cpus if t == "all" else int(t) for t in args.threads.split(",")})

    missing = missing_tools(build, peers)
    if missing:
        print("missing, install or build first:\n  " + "\n  ".join(missing), file=sys.stderr)
        return 2

    cases = [c for c in CASES if not (args.quick and c[0] > 10**6)]
    if args.only:
        wanted = {tuple(int(v) for v in pair.split(":")) for pair in args.only.split(",")}
        cases = [c for c in cases if (c[1], c[2]) in wanted]
    largest = {}
    for lines, nc, no, sep in cases:
        largest[(nc, no)] = max(largest.get((nc, no), 0), lines)
    scratch = tempfile.mkdtemp(prefix="zanfo-bench-", dir=args.scratch)
    needed = max(lines * (10 * nc) for lines, nc, _, _ in cases)  # about 10 bytes a column
    if args.memory:
        needed = max(needed, 10**8 * 30)
    free = shutil.disk_usage(scratch).free
    if free < needed * 1.2:
        shutil.rmtree(scratch)
        print(f"need about {needed / 2**30:.1f} GiB in {scratch}, {free / 2**30:.1f} GiB free",
              file=sys.stderr)
        return 2

    zanfo = os.path.join(build, "zanfo")
    rows = []
    floor_rows = []
    scaling = []
    memory = []
    loads = [load()]
    try:
        workdir = os.path.join(scratch, "run")
        os.mkdir(workdir)
        for lines, nc, no, sep in cases:
            data = generate(build, scratch, lines, nc, sep)
            times = {name: [] for name in ["zanfo"] + peers + ["floor"]}
            peaks = {name: 0 for name in times}
            scaled = lines == largest[(nc, no)]
            thread_times = {t: [] for t in thread_counts} if scaled else {}
            thread_peaks = {t: 0 for t in thread_counts}
            pairs = []
            floor_times = {"io": [], "scan": [], "products": [], "text": [], "text over": []}
            for _ in range(args.runs):
                # Interleaved, so that a slow spell of the machine hits all of them.
                s, rss = run_zanfo(zanfo, data, nc, no, workdir, lines, cpus)
                times["zanfo"].append(s)
                peaks["zanfo"] = max(peaks["zanfo"], rss)
                if args.baseline:
                    b, _, _ = timed([args.baseline, data, str(nc), str(no)], workdir)
                    times.setdefault("baseline", []).append(b)
                    pairs.append(s / b)
                for peer in peers:
                    s, rss, _ = timed(peer_command(peer, build, data, nc, no), workdir)
                    times[peer].append(s)
                    peaks[peer] = max(peaks[peer], rss)
                s, rss, _ = timed(["sh", "-c", 'cat "$0" "$0" > /dev/null', data], workdir)
                times["floor"].append(s)
                peaks["floor"] = max(peaks["floor"], rss)
                for t in thread_times:
                    s, rss = run_zanfo(zanfo, data, nc, no, workdir, lines, t)
                    thread_times[t].append(s)
                    thread_peaks[t] = max(thread_peaks[t], rss)
                if args.floor:
                    for k, v in floors(build, data, nc, no, lines, workdir).items():
                        floor_times[k].append(v)
            med = {k: statistics.median(v) for k, v in times.items()}
            if pairs:
                med["pairs"] = statistics.median(pairs)
            rows.append((lines, nc, no, med, peaks))
            if args.floor:
                floor_rows.append((lines, nc, no, med["zanfo"],
                                   {k: statistics.median(v) for k, v in floor_times.items()}))
            if thread_times:
                scaling.append((lines, nc, no,
                                {t: statistics.median(v) for t, v in thread_times.items()},
                                thread_peaks))
            loads.append(load())
            print(f"done: {lines} lines Nc {nc} No {no}: " +
                  ", ".join(f"{k} {v:.3f} s" for k, v in med.items()) + f"; load {loads[-1]}",
                  file=sys.stderr, flush=True)
            if lines >= 10**7:
                os.remove(data)  # keep the scratch space small
        if args.memory:
            for lines in (10**5, 10**8):
                data = generate(build, scratch, lines, 3, "comma")
                for t in (1, cpus):
                    peak = max(run_zanfo(zanfo, data, 3, 3, workdir, lines, t)[1]
                               for _ in range(max(1, args.runs if lines < 10**8 else 1)))
                    memory.append((lines, t, peak))
                os.remove(data)
                print(f"done: memory at {lines} lines", file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"Medians of {args.runs} runs on {cpus} CPUs; zanfo on all of them; peak RSS is the "
          f"largest of the runs; load average (1 min) from {min(loads)} to {max(loads)}. "
          "Floor: `cat FILE FILE > /dev/null`.\n")
    names = ["zanfo"] + peers
    print("| lines | Nc | No | " + " | ".join(f"{n} s" for n in names) +
          " | floor s | zanfo lines/s | " + " | ".join(f"{n} peak RSS MiB" for n in names) +
          " |" + "".join(f" {p} / zanfo |" for p in peers))
    print("|---:" * (5 + 2 * len(names) + len(peers)) + "|")
    for lines, nc, no, med, peaks in rows:
        z = med["zanfo"]
        print(f"| {power(lines)} | {nc} | {no} | " +
              " | ".join(f"{med[n]:.3f}" for n in names) +
              f" | {med['floor']:.3f} | {rate(lines, z)} | " +
              " | ".join(mib(peaks[n]) for n in names) + " |" +
              "".join(f" {med[p] / z:.1f} |" for p in peers))
    if scaling:
        print("\nzanfo by thread count (ZANFO_THREADS): median seconds, speed-up over one "
              "thread, peak RSS MiB.\n")
        print("| lines | Nc | No | " + " | ".join(f"{t} threads" for t in thread_counts) + " |")
        print("|---:|---:|---:|" + "---:|" * len(thread_counts))
        for lines, nc, no, med, peaks in scaling:
            one = med[thread_counts[0]]
            print(f"| {power(lines)} | {nc} | {no} | " +
                  " | ".join(f"{med[t]:.3f} s, {one / med[t]:.1f}x, {mib(peaks[t])}"
                             for t in thread_counts) + " |")
    if floor_rows:
        print("\nzanfo on all CPUs beside the floors of its case (median seconds): the I/O "
              "(`cat FILE FILE > /dev/null`, then a file of ZANFO.OUT's size written by cat), "
              "and on all CPUs the scan of every number of the file (once), the products of "
              "the triangle and the text of ZANFO.OUT formatted, written and put in place, "
              "with no file there and over the file it left.\n")
        print("| lines | Nc | No | zanfo s | I/O floor s | scan s | products s | text s | "
              "text over s | zanfo / I/O | zanfo / (I/O + products) |")
        print("|---:" * 11 + "|")
        for lines, nc, no, z, f in floor_rows:
            print(f"| {power(lines)} | {nc} | {no} | {z:.3f} | {f['io']:.3f} | {f['scan']:.3f} | "
                  f"{f['products']:.3f} | {f['text']:.3f} | {f['text over']:.3f} | "
                  f"{z / f['io']:.2f} | "
                  f"{z / (f['io'] + f['products']):.2f} |")
    if args.baseline:
        print(f"\nAgainst the baseline {args.baseline}, run for run in the same loop; "
              "the ratio is the median of the pairs' ratios.\n")
        print("| lines | Nc | No | zanfo s | baseline s | zanfo / baseline |")
        print("|---:|---:|---:|---:|---:|---:|")
        for lines, nc, no, med, _ in rows:
            print(f"| {power(lines)} | {nc} | {no} | {med['zanfo']:.3f} | "
                  f"{med['baseline']:.3f} | {med['pairs']:.3f} |")
    if memory:
        print("\nzanfo peak RSS MiB (Nc 3, No 3):\n")
        print("| lines | threads | peak RSS MiB |")
        print("|---:|---:|---:|")
        for lines, t, peak in memory:
            print(f"| {power(lines)} | {t} | {mib(peak)} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
