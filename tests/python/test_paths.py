# The paths fit() and write() take, held to what open() and the program do
# with the same name: a NUL never cuts a name short, a name that is not
# UTF-8 is the file of its bytes, and a relative data path stays the file
# the fit read wherever the process goes before it writes.
import os
import pathlib
import shutil

import pytest

import zanfo
from conftest import EXAMPLES, RESULT_FILES, ProgramRun


class Named:
    """An os.PathLike that is neither str nor bytes."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


def folder_contents(folder):
    return {p.name: p.read_bytes() for p in pathlib.Path(folder).rglob("*") if p.is_file()}


# A NUL cut the name short, so that "notes.txt\0/results" wrote ZANFO.PLT's
# text over notes.txt, and "calibration.dat\0zz" fitted calibration.dat.
@pytest.mark.parametrize("call,path", [
    ("fit", "calibration.dat\0zz"),
    ("fit", b"calibration.dat\0zz"),
    ("fit", Named("calibration.dat\0")),
    ("write", "notes.txt\0/results"),
    ("write", b"notes.txt\0/results"),
    ("write", Named(b"notes.txt\0")),
], ids=["fit str", "fit bytes", "fit PathLike", "write str", "write bytes", "write PathLike"])
def test_nul_in_a_path_is_refused_as_open_refuses_it(call, path, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    shutil.copy(EXAMPLES / "calibration.dat", "calibration.dat")
    pathlib.Path("notes.txt").write_text("the user's notes\n")
    os.mkdir("results")
    f = zanfo.fit("calibration.dat", 2, 2)
    before = folder_contents(tmp_path)
    with pytest.raises(ValueError) as refused:
        if call == "fit":
            zanfo.fit(path, 2, 2)
        else:
            f.write(path)
    with pytest.raises(ValueError) as by_open:
        open(path)
    assert str(refused.value) == str(by_open.value) == "embedded null byte"
    assert folder_contents(tmp_path) == before


def test_nul_is_refused_by_the_session_itself(tmp_path):
    from zanfo import _zanfo
    with pytest.raises(ValueError, match="embedded null byte"):
        _zanfo.Session.of_file(str(EXAMPLES / "calibration.dat") + "\0", 2, 2, 1)


# A name that is not UTF-8, as os.listdir gives it (surrogate escapes), was
# refused as "incompatible function arguments" while its bytes worked.
NOT_UTF8 = b"d\xe9bit \xff.dat"


@pytest.mark.parametrize("form", [
    lambda b: os.fsdecode(b),
    lambda b: b,
    lambda b: pathlib.Path(os.fsdecode(b)),
    lambda b: Named(b),
], ids=["str with surrogate escapes", "bytes", "pathlib.Path", "PathLike of bytes"])
def test_a_name_that_is_not_utf8_is_the_file_of_its_bytes(form, tmp_path, monkeypatch):
    program_folder = tmp_path / "program"
    program_folder.mkdir()
    shutil.copy(EXAMPLES / "calibration.dat", os.path.join(os.fsencode(program_folder), NOT_UTF8))
    run = ProgramRun(program_folder, [os.fsdecode(NOT_UTF8), 2, 2])
    assert run.status == 0, run.console
    monkeypatch.chdir(program_folder)
    assert os.fsdecode(NOT_UTF8) in os.listdir(".")
    f = zanfo.fit(form(NOT_UTF8), 2, 2)
    # The folder too, by a name of the same kind.
    written = os.path.join(os.fsencode(tmp_path), b"out \xfe")
    os.mkdir(written)
    f.write(form(written))
    for name in RESULT_FILES:
        with open(os.path.join(written, name.encode()), "rb") as made:
            assert made.read() == run.files[name], name


def test_other_kinds_of_path_are_refused_as_open_refuses_them():
    # A list is a list of files (see test_file_lists.py).
    for path in (3.5, None, {"calibration.dat": 1}):
        with pytest.raises(TypeError) as refused:
            zanfo.fit(path, 2, 2)
        with pytest.raises(TypeError) as by_open:
            open(path)
        assert str(refused.value) == str(by_open.value)


# After os.chdir, write() read the data again by the relative name from the
# new directory and said the data file changed, though nothing had.
@pytest.mark.parametrize("there,changed", [
    ("nothing", False),
    ("another file of the name", False),
    ("the data file grown", True),
])
def test_a_relative_data_path_is_the_file_the_fit_read(there, changed, tmp_path, monkeypatch):
    data_folder = tmp_path / "data"
    data_folder.mkdir()
    shutil.copy(EXAMPLES / "calibration.dat", data_folder / "calibration.dat")
    run = ProgramRun(data_folder, ["calibration.dat", 2, 2])
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.chdir(data_folder)
    f = zanfo.fit("calibration.dat", 2, 2)
    os.chdir(elsewhere)
    if there == "another file of the name":
        (elsewhere / "calibration.dat").write_text("1 2\n2 3\n3 5\n")
    if there == "the data file grown":
        with open(data_folder / "calibration.dat", "a") as grown:
            grown.write("1 2\n")
    if changed:
        with pytest.raises(zanfo.FitError) as raised:
            f.write()
        assert raised.value.message == "data file changed during the run"
        return
    f.write()
    for name in RESULT_FILES:
        # ZANFO.PLT with them: the data path as typed, upper-cased.
        assert (elsewhere / name).read_bytes() == run.files[name], name


def test_a_missing_file_is_named_as_typed(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(zanfo.FitError) as raised:
        zanfo.fit(pathlib.Path("no such.dat"), 2, 2)
    assert raised.value.reason == "no such.dat: No such file or directory"
