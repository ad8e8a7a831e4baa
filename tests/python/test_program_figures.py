# zanfo.fit on every golden case and on hostile data files, held to the
# program run on the same file: the same figures as its report prints them,
# the same findings as its standard error, the same three files, the same
# failure with its reason.
import os
import re
import warnings

import pytest

import zanfo
from conftest import CASES, compact, g_text, stderr_of

CASE_FOLDERS = sorted(p for p in CASES.iterdir() if p.is_dir()) if CASES.is_dir() else []


def case_args(folder):
    data, nc, order = (folder / "args").read_text().split("\n")[:3]
    return folder / data, int(nc), int(order)


def cod_coefficients(cod):
    """The coefficients of the C function of ZANFO.COD, as printed."""
    text = cod.decode("latin-1")
    body = text[text.index("double Y("):text.index("return(y)")]
    sums = "".join(re.sub(r"^y=y?", "", line.strip()).rstrip(";")
                   for line in body.splitlines() if line.strip().startswith("y="))
    numbers = re.findall(r"([+-]?[0-9]+(?:\.[0-9]+)?(?:E-?[0-9]+)?)((?:\*(?:powi\(\w+,\d+\)|\w+))*)",
                         sums)
    return [n.lstrip("+") for n, _ in numbers]


def fit_quietly(*args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zanfo.FitWarning)
        return zanfo.fit(*args, **kwargs)


def check_against_program(run, data, nc, order, tmp_path):
    """The fit of data and the program's run on it agree in every figure it
    shows, in standard error and in the result files. The fit is made in the
    program's folder, by the name the program was given."""
    assert os.getcwd() == str(data.parent)
    try:
        f = fit_quietly(data.name, nc, order)
    except zanfo.FitError as error:
        assert run.status == 1, "the program completed the fit the module refused"
        assert error.message == run.failure
        assert stderr_of(error.findings, error) == run.errors
        return None
    assert run.status == 0, run.console
    assert (g_text(f.rms), g_text(f.bias), g_text(f.f_value)) == tuple(
        g_text_of_summary(t) for t in run.summary)
    assert [compact(g_text(c)) for c in f.coefficients if c != 0] == cod_coefficients(
        run.files["ZANFO.COD"])
    assert f.code().encode("latin-1") == run.files["ZANFO.COD"]
    # The module's own findings on its statistics come after the program's.
    assert stderr_of(f.findings[:len(f.findings) - len(f._statistics_findings)]) == run.errors
    counts = "%d lines %d points" % (f.lines, f.points)
    assert counts in run.console.decode("latin-1")
    # The files as the program wrote them, the plot script's data path
    # included, since the fit was of the same path.
    folder = tmp_path / "written"
    folder.mkdir(exist_ok=True)
    f.write(folder)
    for name, content in run.files.items():
        assert (folder / name).read_bytes() == content, name
    return f


def g_text_of_summary(text):
    # The summary line compacts exponents; compare in the program's full form.
    match = re.fullmatch(r"(-?[0-9.]+)E(-?)([0-9]+)", text)
    if not match:
        return text
    return "%sE%s%03d" % (match.group(1), match.group(2) or "+", int(match.group(3)))


@pytest.mark.parametrize("folder", CASE_FOLDERS, ids=[p.name for p in CASE_FOLDERS])
def test_golden_case(folder, program, tmp_path, monkeypatch):
    data, nc, order = case_args(folder)
    run = program(data, nc, order)
    # The module fits the copy the program read, by the same relative name.
    copy = run.folder / data.name
    monkeypatch.chdir(copy.parent)
    check_against_program(run, copy, nc, order, tmp_path)
    # The golden files themselves, beside the program's.
    for name in ("ZANFO.OUT", "ZANFO.COD", "ZANFO.PLT"):
        if (folder / name).exists() and name in run.files:
            assert run.files[name] == (folder / name).read_bytes()


def test_golden_cases_are_there():
    assert len(CASE_FOLDERS) >= 5


def lines(*rows):
    return "".join(r + "\n" for r in rows).encode("latin-1")


calibration_rows = [
    "%.3f %.1f" % (100.0 + 0.39 * t - 5.9e-5 * t * t + (0.01 if t % 20 else -0.01), t)
    for t in range(0, 210, 10)
]

# Data files that end a run, read otherwise than meant, or leave a fit that
# cannot be trusted: (name, bytes, Nc, No).
HOSTILE = [
    ("ELF header", b"\x7fELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0", 2, 4),
    ("garbage after good lines", b"1 2\n3 4\n\xff\xfe\x80 \x01\n", 2, 4),
    ("UTF-8 byte-order mark", b"\xef\xbb\xbf1 2\n", 2, 4),
    ("NUL first in a later line", b"1 2\n\0\n3 4\n", 2, 4),
    ("NUL cuts off a needed number", b"1\0 2\n", 2, 4),
    ("CR LF only", b"\r\n", 2, 4),
    ("Ctrl-Z inside a line", b"1 2\n3\x1a 4\n", 2, 4),
    ("number of 1000 digits", b"1" + b"0" * 999 + b" 2\n", 2, 4),
    ("1e99999 as Y", b"1e99999 2\n", 2, 4),
    ("inf", b"inf 1\n", 2, 4),
    ("nan as X", b"1 nan\n", 2, 4),
    ("word among the numbers", b"1 2\n3 NA\n", 2, 1),
    ("empty file", b"", 2, 1),
    ("dollar first", b"$\n1 2\n", 2, 1),
    ("too few points", lines("1 2", "2 3"), 2, 2),
    ("squares of X beyond the double range", lines("1 1e200", "2 2e200", "3 3e200"), 2, 1),
    ("products of X and Y beyond the double range", lines("1e300 1e10", "2e300 2e10", "3e300 3e10"),
     2, 1),
    ("residuals beyond 1e154", lines("1e200 1", "-1e200 2", "3e200 3"), 2, 0),
    ("a variable that never changes", lines("1 5", "2 5", "3 5", "4 5"), 2, 1),
    ("proportional variables", lines(*["%d %d %d" % (i * i, i, 2 * i) for i in range(1, 9)]), 3, 1),
    ("every Y zero", lines("0 1", "0 2", "0 3"), 2, 1),
    ("decimal commas", lines("1,2058;0,0", "1,2447;10,0", "1,2835;20,0", "1,3224;30,0"), 2, 1),
    ("extra numbers and empty fields",
     lines("1 2 3", "2,,3", "3 4", "4 5 6 7", "5\t\t6", "6 7"), 2, 1),
    ("glued units", lines("10kg 1", "12kg 2", "15kg 3", "16kg 4"), 2, 1),
    ("data after a currency dollar", lines("1 2", "2 3", "3 5", "$12.50 4", "5 6"), 2, 1),
    ("years at order 3", lines(*["%.3f %d" % (14.0 + 0.02 * (y - 1950) + 0.1 * ((y * 7) % 5 - 2), y)
                                 for y in range(1950, 2021)]), 2, 3),
    ("cut number in a long line", b"1 2" + b" " * 120 + b"3.14159265\n" + lines("2 3", "3 4"), 3, 1),
    ("a calibration curve", lines(*calibration_rows), 2, 2),
    ("Ctrl-Z ends the data", lines("1 2", "2 3", "3 5") + b"\x1a" + lines("4 4"), 2, 1),
]


@pytest.mark.parametrize("name,data,nc,order", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_file(name, data, nc, order, program, tmp_path, monkeypatch):
    path = tmp_path / "data.txt"
    path.write_bytes(data)
    run = program(path, nc, order)
    copy = run.folder / "data.txt"
    monkeypatch.chdir(copy.parent)
    check_against_program(run, copy, nc, order, tmp_path)


@pytest.mark.parametrize("setup", [
    ("missing", None), ("directory", "dir"), ("fifo", "fifo"),
])
def test_paths_that_are_no_data_file(setup, tmp_path, monkeypatch):
    name, kind = setup
    monkeypatch.chdir(tmp_path)
    if kind == "dir":
        os.mkdir(name)
    elif kind == "fifo":
        os.mkfifo(name)
    with pytest.raises(zanfo.FitError) as raised:
        zanfo.fit(name, 2, 1)
    assert raised.value.message == "can't open data file"
    assert raised.value.reason.startswith(name + ": ")


@pytest.mark.parametrize("nc,order,message", [
    (1, 1, "number of independent variables must be 2-5"),
    (6, 1, "number of independent variables must be 2-5"),
    (2, -1, "No must be at least 0"),
    (3, 12, "number of terms must not exceed 90"),
    (10 ** 9, 1, "number of independent variables must be 2-5"),
    (5, 2 ** 31 - 1, "number of terms must not exceed 90"),
])
def test_setup_failures(nc, order, message):
    with pytest.raises(zanfo.FitError) as raised:
        zanfo.fit(CASES / "calibration_example" / "calibration.dat", nc, order)
    assert raised.value.message == message


def test_data_file_changed_before_write(tmp_path):
    path = tmp_path / "data.txt"
    path.write_bytes(lines("1 1", "2 2", "4 3", "5 4"))
    f = zanfo.fit(path, 2, 1)
    with open(path, "ab") as grown:
        grown.write(b"6 5\n")
    with pytest.raises(zanfo.FitError) as raised:
        f.write(tmp_path)
    assert raised.value.message == "data file changed during the run"
    assert not (tmp_path / "ZANFO.COD").exists()
