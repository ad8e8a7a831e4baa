# The Python of the README and the user guide and the example script, run as
# a reader runs them: in a folder of their own that holds the examples, with
# the module the tests import. A comment after a print in the README is what
# it prints.
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import zanfo
from conftest import CASES, EXAMPLES, RESULT_FILES

README = EXAMPLES.parent / "README.md"
USER_GUIDE = EXAMPLES.parent / "docs" / "user-guide.md"
PRINTED = re.compile(r"^ *print\(.*\)  # (.*)$")
# The module the tests import, wherever the reader's folder is.
ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(
    [str(pathlib.Path(zanfo.__file__).resolve().parents[1])]
    + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))


def python_blocks(page):
    """(first line, lines) of each ```python block of the page."""
    blocks, block = [], None
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        if block is None and line == "```python":
            block = (number, [])
        elif block is not None and line.startswith("```"):
            blocks.append(block)
            block = None
        elif block is not None:
            block[1].append(line)
    return blocks


def run(script, folder):
    """Runs the script in folder with the interpreter and module path of the tests."""
    shutil.copytree(EXAMPLES, folder / "examples")
    done = subprocess.run([sys.executable, "-c", script], cwd=folder, capture_output=True,
                          text=True, timeout=120, env=ENV)
    assert done.returncode == 0, done.stderr
    return done


def test_the_pages_have_python():
    for page in (README, USER_GUIDE):
        assert python_blocks(page), "%s holds no ```python block" % page.name


@pytest.mark.parametrize("first_line, lines", python_blocks(README),
                         ids=lambda v: "line-%d" % v if isinstance(v, int) else "")
def test_a_readme_block_prints_what_it_says(first_line, lines, tmp_path):
    if any(line.startswith("from distributed") for line in lines):
        pytest.importorskip("distributed", reason="the cluster's block needs python3-distributed")
    done = run("\n".join(lines), tmp_path)
    said = [PRINTED.match(line).group(1) for line in lines if PRINTED.match(line)]
    unsaid = [line for line in lines if line.lstrip().startswith("print(") and not PRINTED.match(line)]
    assert not unsaid, "a print without what it prints in the README block at line %d" % first_line
    assert done.stdout.splitlines() == said, "the README block at line %d" % first_line
    # Advice there is none on these data: a warning would be a fault of the block.
    assert done.stderr == ""
    # The files it writes are the program's on the calibration example (the
    # plot script names the data file as it was given).
    for name in RESULT_FILES:
        written = tmp_path / "results" / name
        if written.exists() and name != "ZANFO.PLT":
            assert written.read_bytes() == (CASES / "calibration_example" / name).read_bytes()


@pytest.mark.parametrize("first_line, lines", python_blocks(USER_GUIDE),
                         ids=lambda v: "line-%d" % v if isinstance(v, int) else "")
def test_a_user_guide_block_runs(first_line, lines, tmp_path):
    done = run("\n".join(lines), tmp_path)
    assert done.stderr == "", "the user guide's block at line %d" % first_line


def test_the_example_script_shows_advice_and_the_formula(tmp_path):
    # As a file of the examples, for its own path to name its folder.
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    done = subprocess.run([sys.executable, str(tmp_path / "examples" / "fit_from_python.py")],
                          cwd=tmp_path, capture_output=True, text=True, timeout=120, env=ENV)
    assert done.returncode == 0, done.stderr
    out = done.stdout.splitlines()
    assert "same coefficients from arrays: True" in out
    assert any(line.startswith("warning: the fit is badly conditioned") for line in out), out
    centred = [line for line in out if line.startswith("centred and scaled:")]
    assert len(centred) == 1 and centred[0].endswith(", 0 findings"), out
    # The last line is the formula of the C function, as the program writes it.
    formula = next(line.strip() for line in
                   (CASES / "calibration_example" / "ZANFO.COD").read_text().splitlines()
                   if line.startswith("  y="))
    assert out[-1] == formula
    for name in ("ZANFO.OUT", "ZANFO.COD"):
        assert (tmp_path / name).read_bytes() == (CASES / "calibration_example" / name).read_bytes()
