# zanfo.fit of a list of files or a glob pattern: the bits of one file that
# holds them all, the same result files, and places named by file and line.
import warnings

import pytest

import zanfo
from conftest import bits


def write_days(folder, days):
    paths = []
    for i, text in enumerate(days):
        path = folder / ("day%02d.dat" % i)
        path.write_text(text)
        paths.append(path)
    return paths


DAYS = [
    "* day 0\n1.0 0.5\n2.1 1.0\n2.9 1.5\n",
    "4.2 2.0\n5.1 2.5\n",
    "5.8 3.0\n7.2 3.5\n8.1 4.0\n",
]


@pytest.mark.parametrize("threads", [1, 3])
def test_a_list_and_a_pattern_fit_as_the_joined_file(tmp_path, threads):
    paths = write_days(tmp_path, DAYS)
    joined = tmp_path / "joined.txt"
    joined.write_text("".join(DAYS))
    whole = zanfo.fit(joined, 2, 2, threads=threads)
    for source in ([str(p) for p in paths], str(tmp_path / "day*.dat")):
        f = zanfo.fit(source, 2, 2, threads=threads)
        assert bits(f.coefficients) == bits(whole.coefficients)
        assert bits(f.rms) == bits(whole.rms)
        assert (f.lines, f.points) == (whole.lines, whole.points)
        for name in ("list", "whole"):
            (tmp_path / name).mkdir(exist_ok=True)
        f.write(str(tmp_path / "list"))
        whole.write(str(tmp_path / "whole"))
        for name in ("ZANFO.OUT", "ZANFO.COD"):
            assert (tmp_path / "list" / name).read_bytes() == (tmp_path / "whole" / name).read_bytes()


def test_a_finding_names_the_file_and_its_line(tmp_path):
    paths = write_days(tmp_path, ["1 1\n2 2\n3 3\n", "4 4\n5 5 9\n6 6\n"])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zanfo.FitWarning)
        f = zanfo.fit([str(p) for p in paths], 2, 1)
    notes = [g for g in f.findings if g.kind == "data"]
    assert len(notes) == 1
    assert notes[0].text.startswith("line 2 of %s: " % paths[1])
    assert notes[0].line == 5


def test_a_failure_names_the_file_and_its_line(tmp_path):
    paths = write_days(tmp_path, ["1 1\n2 2\n", "3 3\n4 x\n"])
    with pytest.raises(zanfo.FitError) as error:
        zanfo.fit([str(p) for p in paths], 2, 1)
    assert error.value.message == "scan error on line 2 of %s" % paths[1]


def test_a_pattern_that_matches_nothing_is_refused(tmp_path):
    with pytest.raises(zanfo.FitError) as error:
        zanfo.fit(str(tmp_path / "none*.dat"), 2, 1)
    assert error.value.message == "can't open data file"
    assert "no file matches" in error.value.reason
