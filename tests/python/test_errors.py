# Errors a Python user can act on: the cause in FitError.reason, findings
# that no warnings filter turns into the outcome, and arguments refused
# before any work in Python's words, short whatever the data's size.
import fractions
import warnings

import numpy as np
import pytest

import zanfo
from conftest import EXAMPLES

CALIBRATION = EXAMPLES / "calibration.dat"


def solver_fails():
    return zanfo.fit_arrays(np.ones(10), np.full(10, 5.0), 1)


def singular():
    return zanfo.fit_arrays(np.full(10, 3.0), np.arange(10.0), 1)


def ill_conditioned():
    years = np.arange(1950.0, 2021.0)
    temperature = 14.0 + 0.02 * (years - 1950) + 0.1 * ((years * 7) % 5 - 2)
    return zanfo.fit_arrays(temperature, years, 3)


@pytest.mark.parametrize("make,message,kind", [
    (solver_fails, "linear equations solver failed", "solver"),
    (singular, "data set is singular", "statistics"),
])
def test_reason_holds_the_cause_said_as_findings(make, message, kind):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(zanfo.FitError) as raised:
            make()
    error = raised.value
    assert error.message == message
    texts = [f.text for f in error.findings if f.kind == kind]
    assert texts and error.reason == "\n".join(texts)
    assert str(error) == message + ": " + error.reason


@pytest.mark.parametrize("action", ["error", "ignore", "always", "default"])
def test_no_filter_replaces_the_outcome(action):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter(action)
        with pytest.raises(zanfo.FitError) as raised:
            solver_fails()
        f = ill_conditioned()
    assert [g.kind for g in raised.value.findings] == ["solver"]
    assert {g.kind for g in f.findings} >= {"condition"} and f.rms > 0
    shown = [str(w.message) for w in caught]
    expected = [g.text for g in raised.value.findings + f.findings]
    assert shown == ([] if action in ("error", "ignore") else expected)


def test_the_program_warns_under_w_error(tmp_path):
    # The interpreter's own -W error, as a user runs a script.
    import subprocess
    import sys
    script = ("import zanfo, numpy as np\n"
              "try:\n"
              "    zanfo.fit_arrays(np.ones(10), np.full(10, 5.0), 1)\n"
              "except zanfo.FitError as e:\n"
              "    print(e.message, '|', e.reason.count(chr(10)) + 1, len(e.findings))\n")
    done = subprocess.run([sys.executable, "-W", "error", "-c", script], capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("linear equations solver failed | 1 1")


@pytest.mark.parametrize("value,kind", [
    (2.7, TypeError), ("2", TypeError), (True, TypeError), (None, TypeError),
    (np.float64(2.0), TypeError),
])
def test_order_and_nc_must_be_integers(value, kind):
    name = type(value).__name__
    with pytest.raises(kind, match="^order must be an integer, not %s$" % name):
        zanfo.fit_arrays(np.arange(10.0), np.arange(10.0), value)
    with pytest.raises(kind, match="^order must be an integer, not %s$" % name):
        zanfo.fit(CALIBRATION, 2, value)
    with pytest.raises(kind, match="^nc must be an integer, not %s$" % name):
        zanfo.fit(CALIBRATION, value, 2)


@pytest.mark.parametrize("nc,order,message", [
    (2, 2 ** 31, "number of terms must not exceed 90"),
    (2, 2 ** 70, "number of terms must not exceed 90"),
    (2, -2 ** 40, "No must be at least 0"),
    (2 ** 40, 1, "number of independent variables must be 2-5"),
])
def test_integers_beyond_int_get_the_programs_message(nc, order, message):
    with pytest.raises(zanfo.FitError) as raised:
        zanfo.fit(CALIBRATION, nc, order)
    assert raised.value.message == message


def test_numpy_integers_and_every_cpu_are_taken():
    y, x = np.arange(50.0) ** 2, np.arange(50.0)
    base = zanfo.fit_arrays(y, x, 2)
    for order, threads in [(np.int64(2), np.int64(4)), (np.int32(2), np.uint8(2)), (2, -1),
                           (2, 0), (2, 256)]:
        f = zanfo.fit_arrays(y, x, order, threads=threads)
        assert f.coefficients.tobytes() == base.coefficients.tobytes()
    assert zanfo.fit(CALIBRATION, np.int16(2), np.int64(2), threads=-1).points == \
        zanfo.fit(CALIBRATION, 2, 2).points


@pytest.mark.parametrize("threads,kind,match", [
    (10 ** 6, ValueError, "1 to 256, not 1000000"),
    (257, ValueError, "1 to 256"),
    (-2, ValueError, "1 to 256"),
    (2 ** 31, ValueError, "1 to 256"),
    (2 ** 64, ValueError, "1 to 256"),
    (2.0, TypeError, "threads must be an integer, not float"),
    (True, TypeError, "threads must be an integer, not bool"),
    ("4", TypeError, "threads must be an integer, not str"),
])
def test_threads_out_of_range_or_not_integers(threads, kind, match):
    with pytest.raises(kind, match=match):
        zanfo.fit_arrays(np.arange(10.0), np.arange(10.0), 1, threads=threads)
    with pytest.raises(kind, match=match):
        zanfo.fit(CALIBRATION, 2, 1, threads=threads)


class NotAvailable:
    """Like pd.NA: a missing value that float() refuses."""

    def __repr__(self):
        return "<NA>"

    def __float__(self):
        raise TypeError("boolean value of NA is ambiguous")


def big_list_with(bad, at):
    values = [float(v) for v in range(10 ** 6)]
    values[at] = bad
    return values


@pytest.mark.parametrize("y,x,message", [
    (np.arange(10.0) + 1j, np.arange(10.0), "y must hold real numbers, not complex128"),
    (np.arange(10.0), np.arange(10.0).astype(np.complex64), "x must hold real numbers, not complex64"),
    (np.arange(10.0), np.arange(10).astype("datetime64[s]"),
     "x must hold real numbers, not datetime64[s]"),
    (np.arange(10).astype("timedelta64[ms]"), np.arange(10.0),
     "y must hold real numbers, not timedelta64[ms]"),
    (np.array(["1", "2", "3"]), np.arange(3.0), "y must hold real numbers, not <U1"),
    ([1.0, 2.0, "3", 4.0], np.arange(4.0), "y[2] is str ('3'), not a real number"),
    ([1.0, 2.0, 3.0], [[1.0, 2.0], [3.0, None], [5.0, 6.0]],
     "x[1, 1] is NoneType (None), not a real number"),
    (np.array([1.0, NotAvailable(), 3.0], dtype=object), np.arange(3.0),
     "y[1] is NotAvailable (<NA>), not a real number"),
    ([1.0, 2.0, 3j], np.arange(3.0), "y[2] is complex (3j), not a real number"),
    ((v for v in range(10)), np.arange(10.0), "y must be an array of real numbers, not generator"),
    (big_list_with("x" * 10 ** 6, 999_999), np.arange(10.0 ** 6),
     "y[999999] is str ('xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...), not a real number"),
    (big_list_with(NotAvailable(), 3), np.arange(10.0 ** 6),
     "y[3] is NotAvailable (<NA>), not a real number"),
])
def test_data_that_are_not_real_numbers(y, x, message):
    with pytest.raises(TypeError) as raised:
        zanfo.fit_arrays(y, x, 1)
    assert str(raised.value) == message


def test_predict_refuses_what_a_fit_refuses():
    f = zanfo.fit_arrays(np.arange(10.0) ** 2, np.arange(10.0), 2)
    with pytest.raises(TypeError, match="^x must hold real numbers, not complex128$"):
        f.predict(np.arange(3.0) + 0j)
    assert f.predict([1, fractions.Fraction(1, 2)]).tolist() == f.predict([1.0, 0.5]).tolist()


def test_real_numbers_of_any_kind_give_the_bits_of_float64():
    x = np.arange(40.0)
    y = 3.0 + x - 0.5 * x ** 2
    base = zanfo.fit_arrays(y, x, 2)
    for ys, xs in [(y.tolist(), x.astype(np.int32)),
                   (np.array(y.tolist(), dtype=object), x.astype(np.float32)),
                   (y.astype(">f8"), [fractions.Fraction(int(v)) for v in x])]:
        f = zanfo.fit_arrays(ys, xs, 2)
        assert f.coefficients.tobytes() == base.coefficients.tobytes()


def test_float64_arrays_are_read_where_they_lie():
    # Not copied: the fit reads the caller's memory, rows or columns first.
    for a in (np.arange(20.0), np.arange(40.0).reshape(20, 2), np.arange(40.0).reshape(2, 20).T,
              np.arange(40.0)[::2]):
        assert zanfo._real_array("x", a) is a
