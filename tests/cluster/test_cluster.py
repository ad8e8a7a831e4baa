# zanfo.dask on a real cluster: the bits do not depend on the workers, a
# list of one part is the program, many parts are zanfo.fit to within the
# rounding docs/cluster.md gives, and a part that ends the fit says what
# the program says.
import math
import os
import pathlib
import shutil
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import zanfo
import zanfo.dask
from conftest import BINARY, CASES

RESULT_FILES = ("ZANFO.OUT", "ZANFO.COD", "ZANFO.PLT")
SEED = 20270103


def write_files(folder, count, lines, seed=SEED, columns=3):
    """count data files of a surface in two variables with noise, lines each."""
    rng = np.random.default_rng(seed)
    paths = []
    for k in range(count):
        x1 = rng.uniform(-2.385, 3.5, lines)
        x2 = rng.uniform(0.5, 7.25, lines)
        y = 1.5 + 0.25 * x1 - 0.75 * x2 + 0.125 * x1 * x2 + 0.05 * x2 * x2 + \
            rng.normal(0, 0.01, lines)
        rows = np.column_stack([y, x1, x2][:columns])
        path = folder / ("day%d.dat" % (k + 1))
        with open(path, "w") as f:
            f.write("* day %d\n" % (k + 1))
            for r in rows:
                f.write(" ".join("%.6f" % v for v in r) + "\n")
        paths.append(str(path))
    return paths


def files_of(folder):
    return {name: (pathlib.Path(folder) / name).read_bytes() for name in RESULT_FILES
            if (pathlib.Path(folder) / name).exists()}


def within_rounding(f, g):
    """f's coefficients are g's to within what docs/cluster.md bounds: each
    sum's rounding, a few units of 1e-16 of its size, moved into the
    coefficients by at most the condition of the normal equations."""
    scale = np.abs(g.coefficients).max()
    return np.abs(f.coefficients - g.coefficients).max() <= 8 * 1.1e-16 * g.condition * scale


def bits(f):
    return (f.coefficients.tobytes(), f.rms, f.bias, f.f_value, f.lines, f.points, f.y_min,
            f.y_max, f.condition)


@pytest.fixture(scope="module")
def days(tmp_path_factory):
    return write_files(tmp_path_factory.mktemp("days"), 8, 3000)


def test_bits_do_not_depend_on_the_workers(tmp_path_factory, days):
    # A cluster of its own, grown from 1 to 3 workers; the parts include
    # byte ranges of the files.
    from conftest import Cluster
    c = Cluster(tmp_path_factory.mktemp("growing"))
    try:
        seen = []
        for workers in (1, 2, 3):
            c.add_worker()
            assert c.worker_count() == workers
            out = tmp_path_factory.mktemp("w%d" % workers)
            f = zanfo.dask.fit(days, 3, 3, client=c.client, part_size=20000, write=str(out))
            seen.append((bits(f), files_of(out)))
        assert seen[0] == seen[1] == seen[2]
        assert set(seen[0][1]) == set(RESULT_FILES)
    finally:
        c.close()


def same_run_as_program(cluster, folder, data, args, text=None, source=None):
    """The program and python3 -m zanfo.dask on one file in folders of
    their own: the same standard output, standard error, status and files."""
    runs = {}
    for runner in ("program", "cluster"):
        here = folder / runner
        here.mkdir(parents=True)
        if source is not None:
            shutil.copy(source, here / data)
        elif text is not None:
            (here / data).write_text(text)
        command = [BINARY] if runner == "program" else [
            sys.executable, "-m", "zanfo.dask", "--scheduler", cluster.address]
        runs[runner] = subprocess.run(command + [data] + list(args), cwd=here,
                                      capture_output=True, timeout=120)
    program, ours = runs["program"], runs["cluster"]
    assert ours.stdout == program.stdout, folder.name
    assert ours.stderr == program.stderr, folder.name
    assert ours.returncode == program.returncode, folder.name
    assert files_of(folder / "cluster") == files_of(folder / "program"), folder.name


def test_one_part_is_the_program(cluster, tmp_path):
    """Every golden case as a list of one file, and a few failures."""
    for case in sorted(p for p in CASES.iterdir() if p.is_dir()):
        data, nc, order = (case / "args").read_text().split()
        same_run_as_program(cluster, tmp_path / case.name, data, (nc, order),
                            source=case / data)
    same_run_as_program(cluster, tmp_path / "bad_line", "bad.dat", ("2", "1"),
                        text="* x y\n1 2\n3 4\n5 x\n6 7\n")
    same_run_as_program(cluster, tmp_path / "missing", "missing.dat", ("2", "1"))
    same_run_as_program(cluster, tmp_path / "too_few", "few.dat", ("2", "3"),
                        text="1 2\n3 4.5\n")
    # A missing-value code that a comment names: the program's line on
    # standard error.
    coded = ["* -9999 = missing"] + [
        "%.6g %.6g" % (-9999 if i == 37 else 1.5 + 2 * (0.5 + 0.25 * i) + 0.01 * math.sin(7 * i),
                       0.5 + 0.25 * i) for i in range(60)]
    same_run_as_program(cluster, tmp_path / "coded", "coded.dat", ("2", "1"),
                        text="\n".join(coded) + "\n")


def test_a_local_cluster_on_request(tmp_path):
    """--local starts its own workers, and stops them: the program's run."""
    case = CASES / "surface_crlf_commas"
    data, nc, order = (case / "args").read_text().split()
    shutil.copy(case / data, tmp_path / data)
    ours = subprocess.run([sys.executable, "-m", "zanfo.dask", "--local", "2", data, nc, order],
                          cwd=tmp_path, capture_output=True, timeout=120)
    assert (ours.stdout, ours.stderr, ours.returncode) == ((case / "console").read_bytes(), b"", 0)
    for name in RESULT_FILES:
        assert (tmp_path / name).read_bytes() == (case / name).read_bytes()


def test_a_data_file_named_zanfo_out_is_kept(cluster, tmp_path):
    case = CASES / "calibration_example"
    runs = []
    for runner in ("program", "cluster"):
        folder = tmp_path / runner
        folder.mkdir()
        shutil.copy(case / "calibration.dat", folder / "ZANFO.OUT")
        command = [BINARY] if runner == "program" else [
            sys.executable, "-m", "zanfo.dask", "--scheduler", cluster.address]
        runs.append(subprocess.run(command + ["ZANFO.OUT", "2", "2"], cwd=folder,
                                   capture_output=True, timeout=120))
        assert (folder / "ZANFO.OUT").read_bytes() == (case / "calibration.dat").read_bytes()
    program, ours = runs
    assert (ours.stdout, ours.stderr, ours.returncode) == (program.stdout, program.stderr,
                                                           program.returncode)
    assert program.returncode == 1


def without_bias(console):
    """The report with the bias of the summary line taken out, and that
    bias as a number: of a fit with a constant term it is the rounding of
    a sum whose exact value is 0, which no other order of adding matches
    digit for digit (docs/cluster.md)."""
    text = console.decode()
    at = text.find("bias=")
    if at < 0:
        return console, 0.0
    end = text.index(",", at)
    return (text[:at] + text[end:]).encode(), float(text[at + 5:end])


def test_golden_cases_in_parts_print_every_digit(cluster, tmp_path):
    """A golden case cut into byte ranges of a few lines: the same report
    and files as the program, digit for digit, but for a bias that is
    rounding alone, which is as small as the program's."""
    for case in sorted(p for p in CASES.iterdir() if p.is_dir()):
        data, nc, order = (case / "args").read_text().split()
        folder = tmp_path / case.name
        folder.mkdir()
        shutil.copy(case / data, folder / data)
        ours = subprocess.run([sys.executable, "-m", "zanfo.dask", "--scheduler",
                               cluster.address, "--part-size", "60", data, nc, order],
                              cwd=folder, capture_output=True, timeout=120)
        ours_text, ours_bias = without_bias(ours.stdout)
        golden_text, golden_bias = without_bias((case / "console").read_bytes())
        assert ours_text == golden_text, case.name
        assert abs(ours_bias) <= 1e-13 and abs(golden_bias) <= 1e-13 or ours_bias == golden_bias
        assert str(ours.returncode) == (case / "status").read_text().strip(), case.name
        for name in RESULT_FILES:
            if (case / name).exists():
                assert (folder / name).read_bytes() == (case / name).read_bytes(), (case, name)
            else:
                assert not (folder / name).exists(), (case, name)


def test_eight_parts_are_the_fit_of_the_list(cluster, days, tmp_path):
    f = zanfo.dask.fit(days, 3, 3, client=cluster.client, write=str(tmp_path))
    g = zanfo.fit(days, 3, 3)
    assert (f.lines, f.points) == (g.lines, g.points)
    assert within_rounding(f, g)
    assert math.isclose(f.rms, g.rms, rel_tol=1e-12)
    assert math.isclose(f.y_min, g.y_min, rel_tol=1e-12)
    assert math.isclose(f.y_max, g.y_max, rel_tol=1e-12)
    program = tmp_path / "program"
    program.mkdir()
    g.write(str(program))
    ours = files_of(tmp_path)
    theirs = files_of(program)
    # The code file's text and ZANFO.OUT's lines keep 6 digits.
    assert ours["ZANFO.COD"] == theirs["ZANFO.COD"]
    assert ours["ZANFO.PLT"].replace(b"(8 FILES)", b"") == theirs["ZANFO.PLT"].replace(
        b"(8 FILES)", b"")
    assert ours["ZANFO.OUT"] == theirs["ZANFO.OUT"]
    assert [x.text for x in f.findings] == [x.text for x in g.findings]
    # The statistics come from the joined sums as from one pass's.
    for name in ("rsquared", "rsquared_adj", "fvalue", "scale", "df_resid"):
        assert math.isclose(getattr(f, name), getattr(g, name), rel_tol=1e-9), name
    assert np.allclose(f.bse, g.bse, rtol=1e-9, atol=0)
    # Fit.write makes the second pass again, on the cluster.
    again = tmp_path / "again"
    again.mkdir()
    f.write(str(again))
    assert files_of(again) == ours
    x = np.array([[0.5, 1.25], [2.385, 6.0]])
    assert np.allclose(f.predict(x), g.predict(x), rtol=1e-12, atol=0)


def test_a_part_share_per_file_on_request(cluster, days, tmp_path):
    zanfo.dask.fit(days[:3], 3, 2, client=cluster.client, write=str(tmp_path),
                   comparison="parts")
    shares = sorted((tmp_path / "ZANFO.OUT.parts").glob("*/ZANFO.OUT"))
    assert len(shares) == 3
    joined = shares[0].read_bytes() + b"".join(s.read_bytes().split(b"\n", 1)[1]
                                               for s in shares[1:])
    assert joined == (tmp_path / "ZANFO.OUT").read_bytes()
    none = tmp_path / "none"
    none.mkdir()
    zanfo.dask.fit(days[:3], 3, 2, client=cluster.client, write=str(none), comparison="none")
    assert sorted(p.name for p in none.iterdir()) == ["ZANFO.COD", "ZANFO.PLT"]


def test_a_worker_killed_during_the_fit_changes_nothing(cluster, tmp_path):
    paths = write_files(tmp_path, 6, 60000, seed=7)
    before = bits(zanfo.dask.fit(paths, 3, 4, client=cluster.client, part_size=200000))
    outcome = {}

    def fit():
        outcome["fit"] = zanfo.dask.fit(paths, 3, 4, client=cluster.client, part_size=200000)

    thread = threading.Thread(target=fit)
    thread.start()
    # The pid of a worker while it reads a part of the fit.
    victim = None
    deadline = time.monotonic() + 60
    while victim is None and time.monotonic() < deadline and thread.is_alive():
        busy = [address for address, keys in cluster.client.processing().items() if keys]
        if busy:
            victim = cluster.client.run(os.getpid, workers=busy[:1])[busy[0]]
        else:
            time.sleep(0.002)
    assert victim is not None, "the fit ended before a worker could be stopped"
    cluster.stop_worker(victim)
    thread.join(timeout=300)
    assert not thread.is_alive()
    assert bits(outcome["fit"]) == before
    cluster.add_worker()


def expect_same_failure(ours, theirs):
    with pytest.raises(zanfo.FitError) as mine:
        ours()
    with pytest.raises(zanfo.FitError) as program:
        theirs()
    assert (mine.value.message, mine.value.reason) == (program.value.message,
                                                        program.value.reason)
    assert [f.text for f in mine.value.findings] == [f.text for f in program.value.findings]
    return mine.value


def test_a_bad_line_in_the_fifth_file_names_it(cluster, days, tmp_path):
    paths = []
    for k, path in enumerate(days):
        copy = tmp_path / pathlib.Path(path).name
        text = pathlib.Path(path).read_text()
        if k == 4:
            lines = text.split("\n")
            lines[1234] = "1.5 2.385 seven"
            text = "\n".join(lines)
        copy.write_text(text)
        paths.append(str(copy))
    for part_size in (None, 9000):
        error = expect_same_failure(
            lambda: zanfo.dask.fit(paths, 3, 2, client=cluster.client, part_size=part_size),
            lambda: zanfo.fit(paths, 3, 2))
        assert error.message == "scan error on line 1235 of %s" % paths[4]


def test_each_failure_of_a_part_has_its_reason(cluster, days, tmp_path):
    two_columns = tmp_path / "two.dat"
    two_columns.write_text("".join("%g %g\n" % (0.5 * i, i) for i in range(50)))
    empty = tmp_path / "empty.dat"
    empty.write_text("")
    comments = tmp_path / "comments.dat"
    comments.write_text("* nothing\n* here\n")
    cases = [
        [days[0], str(tmp_path / "missing.dat"), days[1]],  # a file that isn't there
        [days[0], str(two_columns)],                        # fewer columns than nc
        [str(empty), str(comments)],                        # no data at all
        [str(empty)],
    ]
    for paths in cases:
        expect_same_failure(lambda: zanfo.dask.fit(paths, 3, 2, client=cluster.client),
                            lambda: zanfo.fit(paths, 3, 2))
    # An empty part among others reads as nothing, as in the list.
    f = zanfo.dask.fit([days[0], str(empty), days[1]], 3, 2, client=cluster.client)
    assert f.points == zanfo.fit([days[0], str(empty), days[1]], 3, 2).points
    with pytest.raises(zanfo.FitError, match="no data"):
        zanfo.dask.fit([], 3, 2, client=cluster.client)


def test_arrays_and_dataframes_in_chunks(cluster):
    import dask.array as da
    import dask.dataframe as dd
    import pandas as pd
    rng = np.random.default_rng(SEED)
    n = 20000
    x = rng.uniform(-1.5, 2.385, (n, 2))
    y = 0.5 + x[:, 0] - 0.25 * x[:, 1] ** 2 + rng.normal(0, 0.01, n)
    rows = np.column_stack([y, x])
    whole = zanfo.fit_arrays(y, x, 2)
    one = zanfo.dask.fit(da.from_array(rows, chunks=(n, 3)), 3, 2, client=cluster.client)
    assert bits(one) == bits(whole)
    many = zanfo.dask.fit(da.from_array(rows, chunks=(2500, 3)), 3, 2, client=cluster.client)
    assert within_rounding(many, whole)
    frame = dd.from_pandas(pd.DataFrame({"x1": x[:, 0], "y": y, "x2": x[:, 1]}), npartitions=4)
    framed = zanfo.dask.fit(frame, 3, 2, client=cluster.client, columns=["y", "x1", "x2"])
    assert within_rounding(framed, whole)
    # A missing-value code among the rows, in a chunk of its own: the row
    # of the whole arrays, in the words for arrays.
    coded = rows.copy()
    coded[12345, 0] = -9999
    with pytest.warns(zanfo.FitWarning):
        said = zanfo.fit_arrays(coded[:, 0], coded[:, 1:], 2).findings
    assert said[0].text.startswith("row 12346: Y is -9999")
    with pytest.warns(zanfo.FitWarning):
        chunked = zanfo.dask.fit(da.from_array(coded, chunks=(2500, 3)), 3, 2,
                                 client=cluster.client)
    assert [(x.text, x.line) for x in chunked.findings] == [(x.text, x.line) for x in said]
    rows[12345, 2] = np.nan
    expect_same_failure(
        lambda: zanfo.dask.fit(da.from_array(rows, chunks=(2500, 3)), 3, 2,
                               client=cluster.client),
        lambda: zanfo.fit_arrays(rows[:, 0], rows[:, 1:], 2))


def test_notes_and_an_early_end_are_the_lists(cluster, days, tmp_path):
    """What is said of lines across parts: a note's first line and count,
    and data that end in a middle file before text, in the list's words."""
    paths = []
    for k, path in enumerate(days[:5]):
        lines = pathlib.Path(path).read_text().split("\n")
        if k == 1:
            lines[700] += " 4.5"          # more numbers than nc uses
            lines[2900] += " 1.25"
        if k == 2:
            lines[40] = lines[40].replace(" ", ",,", 1)  # an empty field
        if k == 3:
            lines[1500:1500] = ["$12.50 was the price", "1 2 3"]  # the data end here
        copy = tmp_path / pathlib.Path(path).name
        copy.write_text("\n".join(lines))
        paths.append(str(copy))
    with pytest.warns(zanfo.FitWarning):
        g = zanfo.fit(paths, 3, 2)
    assert len(g.findings) == 3
    for part_size in (None, 7000):
        with pytest.warns(zanfo.FitWarning):
            f = zanfo.dask.fit(paths, 3, 2, client=cluster.client, part_size=part_size)
        assert [(x.kind, x.text, x.line) for x in f.findings] == \
            [(x.kind, x.text, x.line) for x in g.findings]
        assert (f.lines, f.points) == (g.lines, g.points)


def test_a_missing_value_code_is_named_as_in_the_list(tmp_path_factory, days, tmp_path):
    """A -9999 in the fifth file, which a comment of the first names as
    missing: the finding of the list, its lines those of the whole data,
    on 1 and 3 workers and in byte ranges of the files; clean files give
    none."""
    paths = []
    for k, path in enumerate(days[:6]):
        lines = pathlib.Path(path).read_text().split("\n")
        if k == 0:
            lines.insert(1, "* -9999 = missing")
        if k == 4:
            fields = lines[1700].split()
            lines[1700] = " ".join(["-9999"] + fields[1:])
        copy = tmp_path / pathlib.Path(path).name
        copy.write_text("\n".join(lines))
        paths.append(str(copy))
    with pytest.warns(zanfo.FitWarning):
        g = zanfo.fit(paths, 3, 3)
    expected = [(x.kind, x.text, x.line) for x in g.findings]
    assert [kind for kind, _, _ in expected] == ["data"]
    assert expected[0][1].startswith("line 1701 of %s: Y is -9999" % paths[4])
    assert "the comment on line 2 of %s names -9999 as missing" % paths[0] in expected[0][1]
    from conftest import Cluster
    c = Cluster(tmp_path_factory.mktemp("missing_code"))
    try:
        for workers in (1, 3):
            while c.worker_count() < workers:
                c.add_worker()
            for part_size in (None, 20000, 3000):
                with pytest.warns(zanfo.FitWarning):
                    f = zanfo.dask.fit(paths, 3, 3, client=c.client, part_size=part_size)
                assert [(x.kind, x.text, x.line) for x in f.findings] == expected, \
                    (workers, part_size)
        clean = zanfo.dask.fit(days[:6], 3, 3, client=c.client, part_size=20000)
        assert [x.text for x in clean.findings] == [x.text for x in zanfo.fit(days[:6], 3, 3).findings]
        assert "data" not in [x.kind for x in clean.findings]
    finally:
        c.close()


def test_a_file_changed_between_the_passes(days, tmp_path):
    """The second pass over a part holds its file to what the first met:
    touched or grown, it ends the fit as the program ends it."""
    from zanfo import _zanfo
    paths = []
    for path in days[:2]:
        shutil.copy(path, tmp_path / pathlib.Path(path).name)
        paths.append(str(tmp_path / pathlib.Path(path).name))
    joined = _zanfo.JoinedFit(3, 2, paths)
    for k, path in enumerate(paths):
        assert joined.add_first(_zanfo.first_part(path, 0, 2 ** 64 - 1, None, 3, 2, 1), k, True)
    assert joined.solve() is None
    basis = joined.basis()

    def second(k):
        return _zanfo.compare_part(paths[k], 0, 2 ** 64 - 1, None, basis, joined.points_of(k),
                                   None, 1, joined.names_of(k))

    assert joined.add_comparison(second(0)) is None
    size = os.path.getsize(paths[1])
    with open(paths[1], "a") as f:
        f.write("* a comment written since\n")
    changed = _zanfo.JoinedFit(3, 2, paths)
    assert changed.add_comparison(second(1)) == (
        "data file changed during the run",
        "the data files changed while the run read them: %s's size went from %d to %d bytes; "
        "the fit and ZANFO.OUT would describe different data, so run again on a copy that "
        "nothing writes to" % (paths[1], size, size + 26))


def test_no_client_starts_no_cluster(days):
    with pytest.raises(ValueError, match="no Dask client"):
        zanfo.dask.fit(days, 3, 2)
