"""ZANFO on a Dask cluster: one fit over data in many parts.

    import zanfo.dask
    f = zanfo.dask.fit("logs/*.dat", 3, 2)          # the current client's cluster
    f = zanfo.dask.fit(array, 3, 2, client=client)   # a Dask array of shape (n, 3)

Each part (a file, a byte range of a large file cut on line boundaries, a
chunk of rows) is read on a worker, which sends back its sums as a few
kilobytes; the client joins them in part order, whatever order the parts
finish in, so that the same list of parts gives the same bits on any
number of workers, and a list of one part gives the program's bits. The
fit is the Fit that zanfo.fit returns. Joining the sums of parts rounds
otherwise than one pass over all the lines: docs/cluster.md says by how
much.

The files are read where the workers are, by the paths given: every
worker and the client must see them at those paths (a shared file
system); so must the folder that ZANFO.OUT is written to, which each
worker writes its share of.

From the shell, as the program on the files joined:

    python3 -m zanfo.dask --scheduler tcp://HOST:8786 'logs/*.dat' 3 2
    python3 -m zanfo.dask --local 8 'logs/*.dat' 3 2
"""

import math
import os
import shutil
import sys
import tempfile

import numpy as np

import zanfo
from . import _zanfo

__all__ = ["fit"]

# Files larger than this are cut into byte ranges of this size, each a
# part: large enough that a part's reading outweighs the scheduler's cost
# for it (a few milliseconds), small enough that 8 workers share one file.
PART_SIZE = 256 << 20

# The end of a range that runs to the end of its file.
_TO_END = 2 ** 64 - 1

_COMPARISONS = ("joined", "parts", "none")


# The worker's side: module functions, which Dask sends by name.

def _first_of_file(part, nc, order, threads, names=None, earlier=None):
    path, begin, end = part[:3]
    return _zanfo.first_part((path, part[5]), begin, end, None, nc, order, threads, names, earlier)


def _first_of_rows(rows, nc, order, threads, names=None, earlier=None):
    return _zanfo.first_part(None, 0, 0, np.asarray(rows, dtype=np.float64), nc, order, threads,
                             names, earlier)


def _compare_file(part, basis, points, folder, threads, names):
    path, begin, end = part[:3]
    return _zanfo.compare_part((path, part[5]), begin, end, None, basis, points, folder, threads, names)


def _compare_rows(rows, basis, points, threads, names):
    return _zanfo.compare_part(None, 0, 0, np.asarray(rows, dtype=np.float64), basis, points,
                               None, threads, names)


# The client's side.

def _file_parts(paths, part_size):
    """(path, begin, end, file, starts_file, path as given) for each part of
    the files, in order: a file of more than part_size bytes in ranges of
    part_size. The workers open the path from the client's directory."""
    parts = []
    for index, given in enumerate(paths):
        path = os.path.abspath(given)
        try:
            size = os.stat(path).st_size
        except OSError:
            size = 0  # the worker that opens it says why it can't
        if size <= part_size:
            parts.append((path, 0, _TO_END, index, True, given))
            continue
        count = -(-size // part_size)
        for k in range(count):
            end = _TO_END if k == count - 1 else (k + 1) * part_size
            parts.append((path, k * part_size, end, index, k == 0, given))
    return parts


def _is_dask_collection(data):
    return hasattr(data, "__dask_graph__")


class _Data:
    """The parts of the data and how each pass reads them."""

    def __init__(self, data, nc, columns, part_size):
        self.paths = []
        if _is_dask_collection(data):
            if hasattr(data, "to_dask_array"):  # a dataframe, its columns Y, X1, ...
                if columns is not None:
                    data = data[list(columns)]
                data = data.to_dask_array(lengths=True)
            elif columns is not None:
                raise ValueError("columns are for a dataframe, not an array")
            if data.ndim != 2 or data.shape[1] != nc:
                raise ValueError("the array must be of shape (n, %d): Y and %d variables, "
                                 "not %s" % (nc, nc - 1, tuple(data.shape)))
            if any(math.isnan(c) for c in data.chunks[0]):
                raise ValueError("the array's chunks must have known sizes (compute_chunk_sizes())")
            data = data.rechunk({1: nc}).astype(np.float64)
            self.chunks = data.to_delayed().ravel().tolist()
            self.rows_before = np.concatenate([[0], np.cumsum(data.chunks[0])[:-1]]).tolist()
            self.parts = [(None, 0, 0, 0, k == 0, None) for k in range(len(self.chunks))]
            self.arrays = True
        else:
            if columns is not None:
                raise ValueError("columns are for a dataframe, not files")
            self.paths = zanfo._paths(data)
            self.parts = _file_parts(self.paths, part_size)
            self.arrays = False

    def first(self, client, k, nc, order, threads, names=None, earlier=None):
        if self.arrays:
            return client.compute(_delayed(_first_of_rows)(self.chunks[k], nc, order, threads,
                                                          names, earlier), pure=False)
        return client.submit(_first_of_file, self.parts[k], nc, order, threads, names, earlier,
                             pure=False)

    def compare(self, client, k, basis, points, folder, threads, names):
        if self.arrays:
            return client.compute(_delayed(_compare_rows)(self.chunks[k], basis, points, threads,
                                                         names), pure=False)
        return client.submit(_compare_file, self.parts[k], basis, points, folder, threads, names,
                             pure=False)


def _delayed(function):
    import dask
    return dask.delayed(function, pure=False)


def _current_client(client):
    if client is not None:
        return client
    from distributed import get_client
    try:
        return get_client()
    except ValueError:
        raise ValueError("no Dask client: pass client=, or make one (distributed.Client(...)) "
                         "before the fit; zanfo.dask.fit starts no cluster itself") from None


class _ClusterSession:
    """What zanfo.Fit reads of a fit: its figures, findings and error, and
    the result files, which a fit on a cluster writes with the cluster."""

    def __init__(self, joined, data, client, threads):
        self._joined = joined
        self._data = data
        self._client = client
        self._threads = threads
        self.error = None

    def __getattr__(self, name):
        return getattr(self._joined, name)

    @property
    def findings(self):
        return self._joined.findings

    def write(self, folder=".", progress=None):
        # The cluster's tasks tell no progress; Ctrl-C stops the client's wait.
        error = _second_pass(self._joined, self._data, self._client, self._threads,
                             os.fspath(folder), "joined")
        if error is None:
            error = self._joined.write_code_plot(os.fspath(folder))
        return error


def _share_folder(folder, k):
    return os.path.join(folder, "ZANFO.OUT.parts", "%05d" % k)


def _copy_rest(source, target):
    """The rest of source onto the end of target, in the kernel where it can."""
    target.flush()
    at = source.tell()
    left = os.fstat(source.fileno()).st_size - at
    try:
        while left > 0:
            done = os.copy_file_range(source.fileno(), target.fileno(), left, at)
            if done == 0:
                break
            at += done
            left -= done
        if left <= 0:
            return
    except (AttributeError, OSError):
        pass
    source.seek(at)
    shutil.copyfileobj(source, target, 1 << 20)


def _join_shares(folder, parts, keep):
    """ZANFO.OUT in folder from the parts' shares in part order: the heading
    once, then each share's lines; put in place once complete."""
    folder = folder or "."
    target = os.path.join(folder, "ZANFO.OUT")
    fd, temporary = tempfile.mkstemp(prefix=".ZANFO.OUT.", dir=folder)
    try:
        with os.fdopen(fd, "wb") as out:
            for k in range(parts):
                with open(os.path.join(_share_folder(folder, k), "ZANFO.OUT"), "rb") as share:
                    heading = share.readline()
                    if k == 0:
                        out.write(heading)
                    _copy_rest(share, out)
        # The mode of the file it replaces, or of a file the program makes.
        try:
            mode = os.stat(target).st_mode & 0o7777
        except OSError:
            umask = os.umask(0)
            os.umask(umask)
            mode = 0o666 & ~umask
        os.chmod(temporary, mode)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
    if not keep:
        shutil.rmtree(os.path.join(folder, "ZANFO.OUT.parts"), ignore_errors=True)


def _second_pass(joined, data, client, threads, folder, comparison):
    """The parts' comparisons joined in part order, with ZANFO.OUT in folder
    (joined from the parts' shares, or one per part) unless comparison is
    "none" or folder None; the error that ends the fit."""
    write = folder is not None and comparison != "none" and not data.arrays
    joined.begin_comparison(write)
    if write:
        target = os.path.join(folder, "ZANFO.OUT")
        for path in data.paths:
            try:
                if os.path.samefile(path, target):
                    return ("can't create file %s over the data file"
                            % (target if folder else "ZANFO.OUT"), "")
            except OSError:
                pass
    basis = joined.basis()
    futures = []
    for k in range(joined.parts):
        share = None
        if write:
            # From the client's directory: the workers' are their own.
            share = _share_folder(os.path.abspath(folder or "."), k)
            os.makedirs(share, exist_ok=True)
        futures.append(data.compare(client, k, basis, joined.points_of(k), share, threads,
                                    joined.names_of(k)))
    error = None
    for k, future in enumerate(futures):
        error = joined.add_comparison(future.result())
        if error is not None:
            client.cancel(futures[k + 1:])
            break
    if write and error is None:
        _join_shares(folder, joined.parts, comparison == "parts")
    elif write:
        shutil.rmtree(os.path.join(folder, "ZANFO.OUT.parts"), ignore_errors=True)
    return error


def _run(data, nc, order, client, columns=None, part_size=None, threads=1, write=None,
         comparison="joined", console=None):
    nc, order = zanfo._int_arg("nc", nc), zanfo._int_arg("order", order)
    threads = max(1, zanfo._threads(threads))
    if comparison not in _COMPARISONS:
        raise ValueError("comparison must be one of %s, not %r" % (", ".join(_COMPARISONS),
                                                                    comparison))
    part_size = PART_SIZE if part_size is None else zanfo._whole("part_size", part_size)
    if part_size < 1:
        raise ValueError("part_size must be at least 1 byte")
    client = _current_client(client)
    parts = _Data(data, nc, columns, part_size)
    joined = _zanfo.JoinedFit(nc, order, parts.paths)
    if console is not None:
        console(joined)
    session = _ClusterSession(joined, parts, client, threads)
    if not parts.parts:
        session.error = ("can't open data file", "no data: the list of parts is empty")
        return session
    rows_names = [None] * len(parts.parts)
    if parts.arrays:
        rows_names = [_zanfo.rows_names(r) for r in parts.rows_before]
    futures = [parts.first(client, k, nc, order, threads, rows_names[k])
               for k in range(len(parts.parts))]
    for k, future in enumerate(futures):
        file, starts_file = parts.parts[k][3:5]
        if not joined.add_first(future.result(), file, starts_file):
            client.cancel(futures[k + 1:])
            if joined.needs_again:
                # Said as the program says it: with the names of the whole
                # data and the notes of the lines before the part.
                again = parts.first(client, k, nc, order, threads, joined.names_of(k),
                                    joined.notes_before_end()).result()
                joined.end_with(again)
            break
    error = joined.solve()
    if error is None:
        error = _second_pass(joined, parts, client, threads, write, comparison)
    if error is None:
        error = joined.finish()
    if error is None and write is not None:
        error = joined.write_code_plot(write)
    session.error = error
    return session


def fit(data, nc, order, client=None, columns=None, part_size=None, threads=1, write=None,
        comparison="joined"):
    """Fits the data on a Dask cluster: nc columns (Y and nc - 1 variables),
    a polynomial of total order `order`; returns a zanfo.Fit.

    data is a list of data files or a glob pattern, read in order as one
    data set as zanfo.fit reads them (each file a part, a file larger than
    part_size bytes cut into byte ranges on line boundaries); a Dask array
    of shape (n, nc), Y in its first column, each chunk of rows a part; or
    a Dask dataframe, with columns naming Y and the variables in order.

    client is the distributed.Client to run on, by default the current one;
    no cluster is ever started here. threads: of each part's reading on its
    worker. write: a folder to write ZANFO.OUT, ZANFO.COD and ZANFO.PLT in
    during the fit, as the program does (by default none is written; Fit.write
    writes them later, with the cluster); comparison: "joined" (one ZANFO.OUT),
    "parts" (one per part as well, in ZANFO.OUT.parts/NNNNN/) or "none".

    A part that ends the fit (a line that does not scan, a file that can't
    be read) raises FitError with the program's message and reason, naming
    the file and the line ("scan error on line 3 of logs/day5.dat") or the
    row. A worker lost during the fit is replaced by Dask, with the same bits.
    """
    return zanfo._finish(_run(data, nc, order, client, columns, part_size, threads, write,
                              comparison))


def _program_report(args, client):
    """What the program prints for the joined data: the report on standard
    output, findings and reasons on standard error; the exit status."""
    out, err = sys.stdout, sys.stderr
    out.write("ZANFO/V%s: binomial expansion curve-fitter -> Y(X1,X2,...)=...\n"
              "  (c) the ZANFO authors\n" % zanfo.__version__)
    named = []

    def started(joined):
        named.append(joined)

    def header(joined, opened=True):
        out.write("file=%s" % joined.data_path)
        if not opened:
            return  # the program opens every file before it reads Nc
        terms = math.comb(args.nc - 1 + args.order, args.order) if args.nc >= 1 and \
            args.order >= 0 else 0
        out.write(", columns=%d, order=%d, terms=%d\n" % (args.nc, args.order, terms))

    try:
        session = _run(args.pattern, args.nc, args.order, client, part_size=args.part_size,
                       threads=args.threads, write="", comparison=args.comparison,
                       console=started)
    except zanfo.FitError as error:  # a pattern that names no file
        out.write("file=%s" % "".join(c.upper() if "a" <= c <= "z" else c for c in args.pattern))
        out.write("\n%s\nAbnormal program termination\n" % error.message)
        out.flush()
        err.write("zanfo: %s\n" % error.reason)
        return 1
    joined = named[0]
    report = joined.take_console()
    findings = joined.findings
    error = session.error
    opened = error is None or error[0] != "can't open data file"
    header(joined, opened)
    if not opened:
        report = ""
    if error is None:
        # The code file's findings follow ZANFO.COD's line, as the program's do.
        cut = report.find("see file ZANFO.COD")
        out.write(report[:cut] if cut >= 0 else report)
    else:
        out.write(report)
    for kind, text, _ in findings:
        if kind != "printed":
            err.write("zanfo: %s\n" % text)
    err.flush()
    if error is None:
        if cut >= 0:
            out.write(report[cut:])
        out.flush()
        for kind, text, _ in findings:
            if kind == "printed":
                err.write("zanfo: %s\n" % text)
        return 0
    message, reason = error
    out.write("\n%s\nAbnormal program termination\n" % message)
    out.flush()
    for line in reason.splitlines():
        err.write("zanfo: %s\n" % line)
    return 1


def main(argv=None):
    import argparse
    parser = argparse.ArgumentParser(
        prog="python3 -m zanfo.dask",
        description="Fits data files on a Dask cluster, as zanfo fits the files joined.")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", help="the scheduler's address, tcp://HOST:PORT")
    where.add_argument("--local", type=int, metavar="N",
                       help="start a local cluster of N single-threaded worker processes")
    parser.add_argument("--threads", type=int, default=1, help="threads per part (1)")
    parser.add_argument("--part-size", type=int, default=PART_SIZE,
                        help="bytes of a part of a large file (%d)" % PART_SIZE)
    parser.add_argument("--comparison", choices=_COMPARISONS, default="joined",
                        help="ZANFO.OUT joined, also one per part, or none")
    parser.add_argument("pattern", help="data files: a glob pattern (quoted) or one path")
    parser.add_argument("nc", type=int)
    parser.add_argument("order", type=int)
    args = parser.parse_args(argv)
    # Standard error is the program's: the cluster's own news stays out of
    # it, in this process and in the workers it starts.
    os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "error")
    import logging
    logging.getLogger("distributed").setLevel(logging.ERROR)
    from distributed import Client, LocalCluster
    if args.local is not None:
        if args.local < 1:
            parser.error("--local takes 1 worker or more")
        # Its web pages on a free port: the usual one may be another cluster's.
        with LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True,
                          dashboard_address=":0") as cluster, Client(cluster) as client:
            return _program_report(args, client)
    with Client(args.scheduler) as client:
        return _program_report(args, client)


if __name__ == "__main__":
    # The module as imported, so that the workers find its functions by name.
    import zanfo.dask as _self
    sys.exit(_self.main())
