# What one reading does to the fit, in the words of the source: a row of
# arrays is left out, a line of a file of a list is named with its file.
import warnings

import numpy as np

import zanfo


def said(fit_call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        fit = fit_call()
    return fit, [str(w.message) for w in caught if " the rms would be " in str(w.message)]


def line_points():
    x = np.arange(1, 41) * 0.5
    y = 2.1 + 0.05 * x + 0.02 * np.sin(7.0 * x)
    return y, x


def test_a_row_of_arrays_is_left_out():
    y, x = line_points()
    y[13] = 2826.0
    fit, found = said(lambda: zanfo.fit_arrays(y, x, 1))
    assert len(found) == 1
    assert found[0].startswith("row 14: Y is 2826, far outside the other values")
    assert found[0].endswith("Leave that row out and fit again")
    # Left out, the rms is the figure said.
    kept = np.arange(len(y)) != 13
    again, none = said(lambda: zanfo.fit_arrays(y[kept], x[kept], 1))
    assert none == []
    figure = float(found[0].split(" the rms would be ")[1].split(" ")[0])
    assert abs(figure - again.rms) <= 5e-6 * again.rms


def test_a_line_of_a_list_is_named_with_its_file(tmp_path):
    y, x = line_points()
    lines = ["%.6g %.6g\n" % (a, b) for a, b in zip(y, x)]
    lines[24] = "-9999 %.6g\n" % x[24]
    (tmp_path / "a.dat").write_text("".join(lines[:20]))
    (tmp_path / "b.dat").write_text("".join(lines[20:]))
    _, found = said(lambda: zanfo.fit([str(tmp_path / "a.dat"), str(tmp_path / "b.dat")], 2, 1))
    assert len(found) == 1
    assert found[0].startswith("line 5 of ")
    assert "b.dat: Y is -9999, far outside" in found[0]
    assert "a missing-value code?" in found[0]
