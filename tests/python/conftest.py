# What the tests of the Python module share: the built program as the
# oracle (each test runs it on the same file and holds the module to what it
# printed and wrote), and the program's "%G" text of a number.
import os
import pathlib
import shutil
import subprocess
from decimal import ROUND_HALF_UP, Decimal

import pytest

import zanfo

BINARY = os.environ.get("ZANFO_BINARY", "")
CASES = pathlib.Path(os.environ.get("ZANFO_CASES_DIR", ""))
EXAMPLES = pathlib.Path(os.environ.get("ZANFO_EXAMPLES_DIR", ""))
RESULT_FILES = ("ZANFO.OUT", "ZANFO.COD", "ZANFO.PLT")


class ProgramRun:
    """The program's run in a folder of its own: what it printed, its status
    and the result files it left."""

    def __init__(self, folder, args, env=None):
        self.folder = pathlib.Path(folder)
        done = subprocess.run([BINARY] + [str(a) for a in args], cwd=folder, capture_output=True,
                              timeout=120, env=env)
        self.console = done.stdout
        self.errors = done.stderr.decode("latin-1").splitlines()
        self.status = done.returncode
        self.files = {}
        for name in RESULT_FILES:
            path = pathlib.Path(folder) / name
            if path.exists():
                self.files[name] = path.read_bytes()

    @property
    def failure(self):
        """The message of a failed run: the line before the closing one."""
        lines = self.console.decode("latin-1").splitlines()
        assert lines[-1] == "Abnormal program termination", lines
        return lines[-2]

    @property
    def summary(self):
        """rms, bias and F-value as the summary line prints them."""
        for line in self.console.decode("latin-1").splitlines():
            if line.startswith("error: rms="):
                rms, bias, fvalue = line[len("error: "):].split(", ")
                return rms[len("rms="):], bias[len("bias="):], fvalue[len("F-value="):]
        raise AssertionError("no summary line")


@pytest.fixture
def program(tmp_path):
    """Runs the program on a data file copied into a folder of its own."""
    assert BINARY and os.access(BINARY, os.X_OK), "ZANFO_BINARY names no program"

    def run(data_path, *args, env=None):
        folder = tmp_path / ("program-%d" % sum(1 for p in tmp_path.iterdir() if p.is_dir()))
        folder.mkdir()
        shutil.copy(data_path, folder / pathlib.Path(data_path).name)
        return ProgramRun(folder, [pathlib.Path(data_path).name] + list(args), env=env)

    return run


def bits(value):
    """The bits of a double or an array of them, to compare as integers."""
    import numpy as np
    return np.asarray(value, dtype=np.float64).view(np.int64).tolist()


def assert_same_figures(a, b, skip=()):
    """Every figure the module lists of a fit, to the bit (a figure added to
    the list is compared without a word in a test), and the findings."""
    import numpy as np
    for name, _ in zanfo._zanfo.Session.fields:
        if name in skip:
            continue
        value = getattr(a, name)
        if isinstance(value, (float, np.ndarray)):
            assert bits(value) == bits(getattr(b, name)), name
        else:
            assert value == getattr(b, name), name
    assert a.findings == b.findings


def g_text(value):
    """The program's "%G": six significant digits rounded half away from zero
    on the exact value, fixed form for exponents -4 to 6, else d.ddddE+ddd."""
    if value == 0:
        return "0"
    exact = Decimal(value)
    sign = "-" if exact < 0 else ""
    exact = abs(exact)
    rounded = exact.quantize(Decimal(1).scaleb(exact.adjusted() - 5), rounding=ROUND_HALF_UP)
    exponent = rounded.adjusted()
    if exponent < -4 or exponent > 6:
        digits = "".join(map(str, rounded.as_tuple().digits))[:6].rstrip("0")
        mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return "%s%sE%s%03d" % (sign, mantissa, "-" if exponent < 0 else "+", abs(exponent))
    text = format(rounded, "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return sign + text


def compact(text):
    """The exponent as the summary line and ZANFO.COD write it: 1.5E10."""
    if "E" not in text:
        return text
    mantissa, exponent = text.split("E")
    sign = "-" if exponent[0] == "-" else ""
    return mantissa + "E" + sign + exponent[1:].lstrip("0")


def stderr_of(findings, error=None):
    """The lines standard error holds for a fit's findings and failure."""
    lines = ["zanfo: " + f.text for f in findings]
    # A cause said as findings is in the reason as well, but once on standard error.
    explained = error is not None and error.reason == "\n".join(
        f.text for f in findings if f.kind == zanfo._EXPLAINED_BY.get(error.message))
    if error is not None and error.reason and not explained:
        lines += ["zanfo: " + line for line in error.reason.split("\n")]
    return lines
