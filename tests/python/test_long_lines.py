# Lines over the program's 126 characters whose cut falls inside a value the
# fit uses: numpy.savetxt's default format writes them for five columns, and
# zanfo.fit fitted the cut values with no more than a warning. It raises
# FitError now, naming the first such line and the likely cause; with
# long_lines="cut" it fits them as the program does, whose finding stays.
import warnings

import numpy as np
import pytest

import zanfo
from conftest import stderr_of


def columns(rows, seed=6):
    rng = np.random.default_rng(seed)
    x = rng.uniform(-3.0, 3.0, size=(rows, 4))
    return np.column_stack([1.0 + x.sum(axis=1), x])


def savetxt_default(path, rows=40):
    np.savetxt(path, columns(rows))


def first_cut_line(path):
    for number, line in enumerate(open(path, "rb"), 1):
        line = line.rstrip(b"\r\n")
        if len(line) > 126 and line[126:127] not in (b" ", b"\t"):
            return number
    return None


# (how the file is written, nc, whether the fit is refused)
CASES = [
    ("savetxt default", 5, True),
    # Four columns of '%.18e' stay within the limit; so do five of '%.17g'.
    ("savetxt default, four columns", 4, False),
    ("savetxt %.17g", 5, False),
    # The cut falls in a sixth column that Nc 5 does not use.
    ("six columns, the cut in the sixth", 5, False),
]


def write_case(how, path):
    data = columns(40)
    if how == "savetxt default":
        np.savetxt(path, data)
    elif how == "savetxt default, four columns":
        np.savetxt(path, data[:, :4])
    elif how == "savetxt %.17g":
        np.savetxt(path, data, fmt="%.17g")
    else:
        with open(path, "w") as out:
            for row in data:
                out.write(" ".join("%.17g" % v for v in row) + " %.40e\n" % row[0])
        assert first_cut_line(path) == 1


@pytest.mark.parametrize("how,nc,refused", CASES)
def test_lines_cut_inside_a_value_are_refused(how, nc, refused, tmp_path):
    path = tmp_path / "data.txt"
    write_case(how, path)
    if not refused:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", zanfo.FitWarning)  # of the sixth column
            f = zanfo.fit(path, nc, 1)
        assert not [x for x in f.findings if "longer than 126" in x.text]
        return
    with pytest.warns(zanfo.FitWarning):
        with pytest.raises(zanfo.FitError) as raised:
            zanfo.fit(path, nc, 1)
    line = first_cut_line(path)
    assert raised.value.message == "data line longer than 126 characters on line %d" % line
    assert "numpy.savetxt's default format '%.18e'" in raised.value.reason
    assert "fmt='%.17g'" in raised.value.reason and "long_lines='cut'" in raised.value.reason
    assert [f.line for f in raised.value.findings if f.kind == "data"] == [line]


# long_lines="cut" is the fit as it was, the program's fit: the same figures
# and the program's finding, which the command line still gives.
def test_cut_fits_as_the_program_does(tmp_path, program):
    path = tmp_path / "data.txt"
    savetxt_default(path)
    run = program(path, 5, 1)
    with pytest.warns(zanfo.FitWarning, match="longer than 126 characters"):
        f = zanfo.fit(path, 5, 1, long_lines="cut")
    assert run.status == 0
    assert run.errors == stderr_of(f.findings)
    assert any("longer than 126 characters, so it is cut inside X4" in e for e in run.errors)


def test_a_list_of_files_names_the_file_of_the_line(tmp_path):
    good, bad = tmp_path / "a.txt", tmp_path / "b.txt"
    np.savetxt(good, columns(10), fmt="%.17g")
    savetxt_default(bad)
    with pytest.warns(zanfo.FitWarning):
        with pytest.raises(zanfo.FitError) as raised:
            zanfo.fit([good, bad], 5, 1)
    assert raised.value.message == ("data line longer than 126 characters on line %d of %s"
                                    % (first_cut_line(bad), bad))


@pytest.mark.parametrize("value", ["ignore", None, True])
def test_long_lines_takes_error_or_cut(value, tmp_path):
    path = tmp_path / "data.txt"
    savetxt_default(path)
    with pytest.raises(ValueError, match="long_lines must be 'error' or 'cut'"):
        zanfo.fit(path, 5, 1, long_lines=value)
