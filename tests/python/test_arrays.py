# zanfo.fit_arrays against zanfo.fit on a file of the same values written
# with 17 digits: the same bits in every figure and the same files; the
# layouts of arrays numpy gives; values that are not finite; threads; the
# Python face (warnings, errors, the GIL, help).
import pydoc
import threading
import warnings

import numpy as np
import pytest

import zanfo
from conftest import EXAMPLES, RESULT_FILES, assert_same_figures, g_text


def same_fit(a, b):
    assert_same_figures(a, b, skip=("lines",))  # a file's comments are lines, never rows


def random_points(rows, variables, seed):
    rng = np.random.default_rng(seed)
    x = rng.uniform(-3.0, 3.0, size=(rows, variables))
    y = 1.5 + x.sum(axis=1) - 0.25 * (x ** 2).sum(axis=1) + 0.1 * x[:, 0] ** 3
    y += rng.normal(0.0, 0.05, size=rows)
    return y, x


def write_17_digits(path, y, x):
    with open(path, "w") as out:
        for row in range(len(y)):
            out.write(" ".join("%.17g" % v for v in (y[row], *x[row])) + "\n")


# (Nc, No) with enough rows for several pieces of rows and of the file.
SHAPES = [(2, 3), (3, 3), (4, 2), (5, 4)]


@pytest.mark.parametrize("nc,order", SHAPES)
def test_arrays_give_the_bits_of_the_file(nc, order, tmp_path):
    y, x = random_points(20000, nc - 1, seed=nc * 10 + order)
    path = tmp_path / "data.txt"
    write_17_digits(path, y, x)
    from_file = zanfo.fit(path, nc, order)
    from_arrays = zanfo.fit_arrays(y, x if nc > 2 else x[:, 0], order)
    same_fit(from_file, from_arrays)
    assert from_arrays.lines == from_arrays.points == 20000
    (tmp_path / "file").mkdir()
    (tmp_path / "arrays").mkdir()
    from_file.write(tmp_path / "file")
    from_arrays.write(tmp_path / "arrays")
    for name in ("ZANFO.OUT", "ZANFO.COD"):
        assert (tmp_path / "file" / name).read_bytes() == (tmp_path / "arrays" / name).read_bytes()
    # ZANFO.PLT names the data file, or (ARRAYS).
    plot_file = (tmp_path / "file" / "ZANFO.PLT").read_text()
    plot_arrays = (tmp_path / "arrays" / "ZANFO.PLT").read_text()
    assert plot_file.replace(str(path).upper(), "(ARRAYS)") == plot_arrays
    # predict is the fitted value of ZANFO.OUT, line by line.
    fitted = [line.split(",")[1] for line in (tmp_path / "file" / "ZANFO.OUT").read_text().split()[1:]]
    assert [g_text(v) for v in from_arrays.predict(x)] == fitted


def test_threads_give_the_same_bits(tmp_path):
    y, x = random_points(100000, 3, seed=7)
    path = tmp_path / "data.txt"
    write_17_digits(path, y, x)
    files = [zanfo.fit(path, 4, 3, threads=t) for t in (1, 2, 5, None)]
    arrays = [zanfo.fit_arrays(y, x, 3, threads=t) for t in (1, 3, 8, None)]
    for f in files[1:] + arrays:
        same_fit(files[0], f)


def test_layouts_numpy_gives():
    y, x = random_points(3000, 4, seed=3)
    reference = zanfo.fit_arrays(y, np.ascontiguousarray(x), 2)
    wide = np.zeros((3000, 8))
    wide[:, ::2] = x
    record = np.zeros(3000, dtype=[("tag", "i1"), ("x", "f8", (4,))])  # fields off 8-byte places
    record["x"] = x
    for layout in (np.asfortranarray(x), wide[:, ::2], record["x"], x.tolist()):
        same_fit(reference, zanfo.fit_arrays(y, layout, 2))
    same_fit(reference, zanfo.fit_arrays(list(y), x, 2))
    # float32 values are converted, each to the double it is.
    single = x.astype(np.float32)
    same_fit(zanfo.fit_arrays(y, single.astype(np.float64), 2), zanfo.fit_arrays(y, single, 2))


@pytest.mark.parametrize("column,value,name", [
    (0, np.nan, "Y is nan"), (1, np.inf, "X1 is inf"), (3, -np.inf, "X3 is -inf"),
])
def test_value_not_finite_ends_at_its_row(column, value, name):
    y, x = random_points(30000, 3, seed=5)
    row = 20000  # beyond the first piece of rows
    (y if column == 0 else x[:, column - 1])[row] = value
    for threads in (1, 4):
        with pytest.raises(zanfo.FitError) as raised:
            zanfo.fit_arrays(y, x, 2, threads=threads)
        assert raised.value.message == "value not finite on row %d" % (row + 1)
        assert raised.value.reason.startswith("%s on row %d (index %d from 0)" % (name, row + 1, row))


def test_one_variable_is_named_x():
    y = np.arange(10.0)
    x = np.arange(10.0)
    x[4] = np.nan
    with pytest.raises(zanfo.FitError) as raised:
        zanfo.fit_arrays(y, x, 1)
    assert raised.value.reason.startswith("X is nan on row 5")


@pytest.mark.parametrize("y,x,order,message", [
    (np.zeros(5), np.zeros((5, 5)), 1, "1 to 4 columns"),
    (np.zeros(5), np.zeros((5, 0)), 1, "1 to 4 columns"),
    (np.zeros(5), np.zeros(4), 1, "5 rows but x has 4"),
    (np.zeros((5, 1)), np.zeros(5), 1, "y must be of shape (n,)"),
    (np.zeros(5), np.zeros((5, 2, 2)), 1, "shape (n,) or (n, k)"),
])
def test_shapes_that_are_refused(y, x, order, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        zanfo.fit_arrays(y, x, order)


def test_failures_of_arrays():
    with pytest.raises(zanfo.FitError) as raised:
        zanfo.fit_arrays(np.zeros(0), np.zeros(0), 1)
    assert raised.value.message == "insufficient data: points<terms"
    assert raised.value.reason.endswith(": the arrays have no rows")
    with pytest.raises(zanfo.FitError) as raised, pytest.warns(zanfo.FitWarning):
        zanfo.fit_arrays(np.ones(10), np.full(10, 5.0), 1)
    assert raised.value.message == "linear equations solver failed"
    assert [f.kind for f in raised.value.findings] == ["solver"]


def test_mark_of_a_missing_value_is_named_by_its_row():
    # -1e30 for a value that is missing: the reason of the failed solve at
    # order 6, a warning of a completed fit at order 1, on any thread count.
    x = np.arange(30) * 0.5
    y = 1 + 0.3 * x
    x[17] = -1e30
    for threads in (1, 3):
        with pytest.raises(zanfo.FitError) as raised, pytest.warns(zanfo.FitWarning):
            zanfo.fit_arrays(y, x, 6, threads=threads)
        assert raised.value.reason.startswith("X is -1E30 on row 18, where its other values")
        assert raised.value.reason.endswith("; leave such rows out, and fit again")
        with pytest.warns(zanfo.FitWarning, match="X is -1E30 on row 18"):
            fit = zanfo.fit_arrays(y, x, 1, threads=threads)
        assert [f.kind for f in fit.findings] == ["data"]


def test_findings_are_warnings():
    years = np.arange(1950.0, 2021.0)
    temperature = 14.0 + 0.02 * (years - 1950) + 0.1 * ((years * 7) % 5 - 2)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        f = zanfo.fit_arrays(temperature, years, 3)
    assert [w.category for w in caught] == [zanfo.FitWarning] * len(f.findings)
    assert [str(w.message) for w in caught] == [g.text for g in f.findings]
    assert {g.kind for g in f.findings} >= {"condition"}
    # The words alone: "zanfo: " is the command line's.
    assert not any(g.text.startswith("zanfo") for g in f.findings)


def test_the_gil_is_released_while_a_fit_runs():
    y, x = random_points(400000, 4, seed=11)
    done = threading.Event()
    ticks = 0

    def fit():
        zanfo.fit_arrays(y, x, 4, threads=1)
        done.set()

    worker = threading.Thread(target=fit)
    worker.start()
    while not done.is_set():
        ticks += 1
    worker.join()
    # Holding the GIL, the fit would leave this loop a few turns at most.
    assert ticks > 10000


def test_readme_example_and_help():
    f = zanfo.fit(EXAMPLES / "calibration.dat", 2, 2)
    assert g_text(f.rms) == "0.0158277"
    assert f.terms == [(0,), (1,), (2,)]
    assert len(f.coefficients) == 3 and f.coefficients.dtype == np.float64
    text = pydoc.render_doc(zanfo, renderer=pydoc.plaintext)
    for heading in ("SYNOPSIS", "DESCRIPTION", "FitError",
                    "fit_arrays(y, x, order, threads=None, progress=None)"):
        assert heading in text
    assert "band_half_width" in pydoc.render_doc(zanfo.Fit, renderer=pydoc.plaintext)


def test_example_script_runs(tmp_path, monkeypatch):
    script = EXAMPLES / "fit_from_python.py"
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "__main__", "__file__": str(script)}
    exec(compile(script.read_text(), str(script), "exec"), namespace)
    assert (tmp_path / "ZANFO.COD").exists()


def test_writes_from_several_threads_give_whole_files(tmp_path):
    fits = [zanfo.fit_arrays(*random_points(50000, 2, seed=s), 2) for s in range(4)]
    folders = [tmp_path / str(i) for i in range(len(fits))]
    for folder in folders:
        folder.mkdir()
    writers = [threading.Thread(target=f.write, args=(folder,)) for f, folder in zip(fits, folders)]
    for w in writers:
        w.start()
    for w in writers:
        w.join()
    for f, folder in zip(fits, folders):
        alone = tmp_path / ("alone-" + folder.name)
        alone.mkdir()
        f.write(alone)
        for name in ("ZANFO.OUT", "ZANFO.COD", "ZANFO.PLT"):
            assert (folder / name).read_bytes() == (alone / name).read_bytes()
        assert sorted(p.name for p in folder.iterdir()) == ["ZANFO.COD", "ZANFO.OUT", "ZANFO.PLT"]


def test_the_version_is_the_programs():
    # The banner's "ZANFO/V1.0" is version "1.0".
    import subprocess
    from conftest import BINARY
    banner = subprocess.run([BINARY], capture_output=True, text=True).stdout.splitlines()[0]
    assert banner.startswith("ZANFO/V" + zanfo.__version__ + ":")


# Arrays changed between the fit and write(): the write read them again and
# wrote ZANFO.OUT of other data beside the fit of the first. It refuses them
# now as a data file that changed, and writes nothing.
def first_y_negated_twice(y, x):
    y[0], y[2] = -y[0], -y[2]


def rows_swapped(y, x):
    y[[5, 6]], x[[5, 6]] = y[[6, 5]], x[[6, 5]]


def zero_made_negative(y, x):
    x[9, 0] = -0.0


ARRAY_CHANGES = {
    "nothing": lambda y, x: None,
    "the last bit of a Y": lambda y, x: y.__setitem__(1234, np.nextafter(y[1234], 10.0)),
    "an X of the last row": lambda y, x: x.__setitem__((-1, 2), 0.5),
    "the signs of two Y": first_y_negated_twice,
    "two rows swapped": rows_swapped,
    "two values of a row swapped": lambda y, x: x.__setitem__((7, [0, 1]), x[7, [1, 0]]),
    "0 made -0": zero_made_negative,
}


@pytest.mark.parametrize("change", ARRAY_CHANGES)
@pytest.mark.parametrize("threads", [1, 3])
def test_arrays_changed_since_the_fit_are_refused(change, threads, tmp_path):
    y, x = random_points(30000, 3, seed=11)
    x[9, 0] = 0.0
    f = zanfo.fit_arrays(y, x, 2, threads=threads)
    ARRAY_CHANGES[change](y, x)
    if change == "nothing":
        f.write(tmp_path)
        assert sorted(p.name for p in tmp_path.iterdir()) == sorted(RESULT_FILES)
        return
    with pytest.raises(zanfo.FitError) as raised:
        f.write(tmp_path)
    assert raised.value.message == "data file changed during the run"
    assert raised.value.reason.startswith("the arrays changed since the fit read them")
    assert list(tmp_path.iterdir()) == []
