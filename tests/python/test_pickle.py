# A Fit through pickle, copy.copy, copy.deepcopy and a process pool: every
# figure, the findings, the code, predictions and whatever else the Python
# side holds come through; write() makes the fit again from the data file
# where the fit found it, or from the arrays, which the Fit keeps, and gives
# the files of the original. Pickling a Fit raised TypeError (the native
# session), so a pool's worker could not return one.
import concurrent.futures
import copy
import multiprocessing
import os
import pickle
import shutil

import numpy as np
import pytest

import zanfo
from conftest import EXAMPLES, RESULT_FILES, assert_same_figures, bits


def same_figures(a, b):
    assert_same_figures(a, b)
    assert a.code() == b.code()


def arrays():
    rng = np.random.default_rng(8)
    x = rng.uniform(-2.0, 2.0, size=(3000, 2))
    return 1.0 + x[:, 0] - x[:, 0] * x[:, 1] + rng.normal(0.0, 0.01, 3000), x


def fitted(source, tmp_path):
    if source == "file":
        shutil.copy(EXAMPLES / "calibration.dat", tmp_path / "calibration.dat")
        return zanfo.fit(tmp_path / "calibration.dat", 2, 2)
    y, x = arrays()
    return zanfo.fit_arrays(y, x, 3)


def through_pool(f):
    # What a worker's result goes through.
    return pickle.loads(pickle.dumps(f, protocol=pickle.HIGHEST_PROTOCOL))


HOW = {
    "pickle": lambda f: pickle.loads(pickle.dumps(f)),
    "pickle protocol 2": lambda f: pickle.loads(pickle.dumps(f, protocol=2)),
    "copy.copy": copy.copy,
    "copy.deepcopy": copy.deepcopy,
    "pickle twice": lambda f: through_pool(through_pool(f)),
}


@pytest.mark.parametrize("how", HOW)
@pytest.mark.parametrize("source", ["file", "arrays"])
def test_a_copy_is_the_fit(how, source, tmp_path):
    f = fitted(source, tmp_path)
    f.note = {"by": "another part of the package"}  # whatever the Python side adds
    g = HOW[how](f)
    assert type(g) is zanfo.Fit and repr(g) == repr(f)
    same_figures(g, f)
    assert g.note == f.note
    probe = np.linspace(-1.0, 1.0, 14).reshape(7, 2) if source == "arrays" else [0.5, 2.0, 7.0]
    assert bits(g.predict(probe)) == bits(f.predict(probe))
    # Each has its own: a change to one's figures is not the other's.
    g.coefficients[0] = 99.0
    assert bits(g.coefficients) == bits(f.coefficients)
    for fit, name in ((f, "original"), (g, "copy")):
        (tmp_path / name).mkdir()
        fit.write(tmp_path / name)
    for name in RESULT_FILES:
        assert (tmp_path / "copy" / name).read_bytes() == (
            tmp_path / "original" / name).read_bytes(), name


# A restored Fit whose data file is gone or changed keeps its figures,
# predictions and code, and refuses to write as a fit whose file changed
# does; one whose arrays were changed before they were pickled likewise.
@pytest.mark.parametrize("change,message", [
    ("file removed", "can't open data file"),
    ("file grown", "data file changed during the run"),
    ("file rewritten alike", "data file changed during the run"),
    ("arrays changed before the pickle", "data file changed during the run"),
])
def test_a_restored_fit_whose_source_changed_refuses_to_write(change, message, tmp_path):
    data = tmp_path / "calibration.dat"
    if change.startswith("arrays"):
        y, x = arrays()
        f = zanfo.fit_arrays(y, x, 3)
        y[7] += 1.0
    else:
        f = fitted("file", tmp_path)
    restored = pickle.loads(pickle.dumps(f))
    if change == "file removed":
        data.unlink()
    elif change == "file grown":
        with open(data, "a") as grown:
            grown.write("1 2\n")
    elif change == "file rewritten alike":
        text = data.read_bytes()
        os.utime(data, ns=(1, 1))
        data.write_bytes(text)
        os.utime(data, ns=(10 ** 18, 10 ** 18))
    same_figures(restored, f)
    assert bits(restored.predict(0.5 if f.nc == 2 else [0.5, 0.5])) == bits(
        f.predict(0.5 if f.nc == 2 else [0.5, 0.5]))
    out = tmp_path / "out"
    out.mkdir()
    with pytest.raises(zanfo.FitError) as raised:
        restored.write(out)
    assert raised.value.message == message
    if change == "file removed":
        assert str(data) in raised.value.reason and "restored" in raised.value.reason
    assert list(out.iterdir()) == []


def test_a_relative_path_is_the_file_of_the_fits_directory(tmp_path, monkeypatch):
    shutil.copy(EXAMPLES / "calibration.dat", tmp_path / "calibration.dat")
    monkeypatch.chdir(tmp_path)
    f = zanfo.fit("calibration.dat", 2, 2)
    (tmp_path / "a").mkdir()
    f.write(tmp_path / "a")
    restored = pickle.loads(pickle.dumps(f))
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    os.chdir(elsewhere)
    restored.write()
    for name in RESULT_FILES:
        # ZANFO.PLT names the file as typed.
        assert (elsewhere / name).read_bytes() == (tmp_path / "a" / name).read_bytes(), name


# A worker that forks and one that starts a new interpreter, which imports
# the module afresh.
@pytest.mark.parametrize("start", ["fork", "spawn"])
def test_a_pool_returns_fits_and_failures(start, tmp_path):
    shutil.copy(EXAMPLES / "calibration.dat", tmp_path / "calibration.dat")
    y, x = arrays()
    context = multiprocessing.get_context(start)
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as pool:
        from_file = pool.submit(zanfo.fit, tmp_path / "calibration.dat", 2, 2)
        from_arrays = pool.submit(zanfo.fit_arrays, y, x, 3)
        failed = pool.submit(zanfo.fit, tmp_path / "no such.dat", 2, 2)
        same_figures(from_file.result(timeout=60), zanfo.fit(tmp_path / "calibration.dat", 2, 2))
        same_figures(from_arrays.result(timeout=60), zanfo.fit_arrays(y, x, 3))
        with pytest.raises(zanfo.FitError) as raised:
            failed.result(timeout=60)
    assert raised.value.message == "can't open data file"
    assert raised.value.reason.endswith("no such.dat: No such file or directory")
    from_file.result().write(tmp_path)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ("calibration.dat",) + RESULT_FILES)


@pytest.mark.parametrize("value", [
    zanfo.FitError("scan error on line 4", "a reason", [zanfo.Finding("data", "text", 4)]),
    zanfo.FitWarning("a finding", "data"),
])
def test_errors_and_warnings_pickle_whole(value):
    restored = pickle.loads(pickle.dumps(value))
    assert type(restored) is type(value) and str(restored) == str(value)
    assert vars(restored) == vars(value)
