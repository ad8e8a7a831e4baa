"""The fit on a local Dask cluster against itself on one worker and against
the program on the files joined, in one run, as ratios:

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/cluster_bench.py \
        --build build/bench [--lines 10000000] [--files 16]

It writes FILES data files of LINES lines at Nc 3 (zanfo_generate), fits
them at order 3 on 1, 2, 4 and 8 single-threaded worker processes (both
passes, ZANFO.OUT joined from the parts' shares), and the program with 8
threads on their concatenation; then the scheduler's cost per part (a fit
of many parts of a few lines), the bytes of a part's sums on the wire at
(3,3) and (5,4), and the client's cost of joining one part's sums.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import zanfo
import zanfo.dask
from zanfo import _zanfo

_TO_END = 2 ** 64 - 1


def generator(build):
    for path in (build / "zanfo_generate", build / "bench" / "zanfo_generate"):
        if path.exists():
            return path
    raise SystemExit("no zanfo_generate in %s: build the preset bench" % build)


def generate(build, folder, files, lines, nc=3):
    paths = []
    for k in range(files):
        path = folder / ("part%02d.dat" % k)
        with open(path, "wb") as out:
            subprocess.run([str(generator(build)), str(lines), str(nc), str(100 + k)],
                           stdout=out, check=True)
        paths.append(str(path))
    return paths


def best_of(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def cluster_fit_time(paths, workers, folder, runs, comparison="joined"):
    from distributed import Client, LocalCluster
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        client.wait_for_workers(workers)
        zanfo.dask.fit(paths[:1], 3, 1, client=client)  # the workers import zanfo
        out = folder / ("out%d" % workers)
        out.mkdir(exist_ok=True)
        try:
            return best_of(runs, lambda: zanfo.dask.fit(paths, 3, 3, client=client,
                                                        write=str(out), comparison=comparison))
        finally:
            shutil.rmtree(out, ignore_errors=True)


def per_part_cost(folder, parts, workers=8):
    """Seconds of a fit of many parts of 10 lines, per part and pass."""
    from distributed import Client, LocalCluster
    small = folder / "small"
    small.mkdir(exist_ok=True)
    paths = []
    for k in range(parts):
        path = small / ("s%04d.dat" % k)
        path.write_text("".join("%g %g %g\n" % (1.5 + i + k, 0.5 * i, 0.25 * i * i)
                                for i in range(10)))
        paths.append(str(path))
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        client.wait_for_workers(workers)
        zanfo.dask.fit(paths[:8], 3, 1, client=client)
        seconds = best_of(3, lambda: zanfo.dask.fit(paths, 3, 1, client=client,
                                                     comparison="none"))
    return seconds / (2 * parts)


def sums_bytes_and_join(build, folder, nc, order):
    target = folder / ("sums%d" % nc)
    target.mkdir(exist_ok=True)
    path = generate(build, target, 1, 1000, nc)[0]
    sums = _zanfo.first_part(path, 0, _TO_END, None, nc, order, 1)
    joined = _zanfo.JoinedFit(nc, order, [path] * 1000)
    start = time.perf_counter()
    for k in range(1000):
        joined.add_first(sums, k, True)
    join = (time.perf_counter() - start) / 1000
    return len(sums), join


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--lines", type=int, default=10 ** 7)
    parser.add_argument("--files", type=int, default=16)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--folder", default=None)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    folder = pathlib.Path(args.folder or tempfile.mkdtemp(prefix="zanfo-cluster-bench-"))
    folder.mkdir(parents=True, exist_ok=True)
    try:
        print("data: %d files of %d lines at Nc 3, fits at order 3" % (args.files, args.lines))
        paths = generate(build, folder, args.files, args.lines)
        times, bare = {}, {}
        for workers in (1, 2, 4, 8):
            times[workers] = cluster_fit_time(paths, workers, folder, args.runs)
            bare[workers] = cluster_fit_time(paths, workers, folder, args.runs, "none")
            print("%d workers: %.2f s, %.2fx one worker; without ZANFO.OUT %.2f s, %.2fx"
                  % (workers, times[workers], times[1] / times[workers], bare[workers],
                     bare[1] / bare[workers]))
        joined = folder / "all.dat"
        with open(joined, "wb") as out:
            for path in paths:
                with open(path, "rb") as part:
                    shutil.copyfileobj(part, out, 1 << 22)
        run = folder / "program"
        run.mkdir(exist_ok=True)
        program = best_of(args.runs, lambda: subprocess.run(
            [str(build / "zanfo"), str(joined), "3", "3"], cwd=run, check=True,
            stdout=subprocess.DEVNULL, env=dict(os.environ, ZANFO_THREADS="8")))
        print("program, 8 threads, on the files joined: %.2f s; 8 workers / program = %.2fx"
              % (program, times[8] / program))
        lines = args.files * args.lines
        print("per worker: %.3g lines/s over both passes" % (lines / times[1]))
        cost = per_part_cost(folder, 256)
        print("scheduler and client per part and pass: %.2f ms" % (cost * 1e3))
        for nc, order in ((3, 3), (5, 4)):
            size, join = sums_bytes_and_join(build, folder, nc, order)
            print("(%d,%d): a part's sums are %d bytes; joining one costs %.1f us"
                  % (nc, order, size, join * 1e6))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
