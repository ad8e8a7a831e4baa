# The statistics of a fit, held to statsmodels' OLS on the same points: the
# examples, datasets of R that statsmodels ships, the NIST reference sets and
# random problems; the Student t quantile held to scipy and to its closed
# forms; NaN with a finding where the condition leaves a statistic in doubt;
# and no statistic that reads the data again.
import math
import os
import pickle
import re
import warnings

import numpy as np
import pytest

import zanfo
from conftest import CASES, EXAMPLES

REFERENCE = CASES.parent / "reference"
# Where the condition estimate is below this, every statistic agrees with
# statsmodels to RELATIVE.
CONDITION = 1e6
RELATIVE = 1e-9


def read_points(path, nc):
    """The points of a data file as the program takes them, for statsmodels:
    up to the "$" line, comments left out, the first nc numbers of a line."""
    rows = []
    with open(path, "rb") as text:
        for line in text.read().decode("latin-1").splitlines():
            if line.startswith("$"):
                break
            if line.startswith("*") or not line.strip():
                continue
            rows.append([float(v) for v in re.split(r"[,\s]+", line.strip())[:nc]])
    a = np.array(rows)
    return a[:, 0], a[:, 1:]


def quiet(make, *args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zanfo.FitWarning)
        return make(*args)


def design(f, x):
    x = np.asarray(x, dtype=np.float64).reshape(len(x), -1)
    return np.column_stack([np.prod([x[:, v] ** e for v, e in enumerate(p)], axis=0)
                            for p in f.terms])


def close(ours, theirs, what):
    ours, theirs = np.asarray(ours, dtype=float), np.asarray(theirs, dtype=float)
    np.testing.assert_allclose(ours, theirs, rtol=RELATIVE, atol=0, err_msg=what)


def requantile(alpha, df):
    """Our t quantile over scipy's, which statsmodels' intervals take: scipy's
    is off by up to a few parts in 1e9 (t.ppf(0.85, 25), against exact
    arithmetic), ours is held to 1e-12 on its own below."""
    stats = pytest.importorskip("scipy.stats")
    return zanfo._t_quantile(1 - alpha / 2, df) / stats.t.ppf(1 - alpha / 2, df)


def check_against_statsmodels(f, y, x, what):
    """Every statistic of f against statsmodels' OLS of y on the terms of f
    at x, where the condition allows; returns whether it was compared."""
    sm = pytest.importorskip("statsmodels.api")
    assert f.points == len(y), what
    if not f.condition < CONDITION:
        return False
    # statsmodels' pseudo-inverse of columns of unlike size loses digits that
    # the fit keeps (7e-10 of Pontius' standard errors, against exact
    # arithmetic): it is given every column scaled to unit length, and its
    # figures of the coefficients are scaled back.
    X = design(f, x)
    d = np.sqrt((X * X).sum(axis=0))
    r = sm.OLS(y, X / d).fit()
    bse, cov = r.bse / d, r.cov_params() / np.outer(d, d)
    what = "%s (condition %.3g)" % (what, f.condition)
    assert f.df_resid == r.df_resid and f.df_model == r.df_model and f.nobs == r.nobs, what
    close(f.ssr, r.ssr, what + ": ssr")
    close(f.centered_tss, r.centered_tss, what + ": centered_tss")
    close(f.bse, bse, what + ": bse")
    # Relative to the standard errors: a covariance that is 0 in exact
    # arithmetic (a design with orthogonal terms) is rounding on both sides.
    off = (f.cov_params() - cov) / np.outer(bse, bse)
    assert np.abs(off).max() <= RELATIVE, (what + ": cov_params", off)
    # 1 - R^2 too, which keeps its digits where R^2 is near 1; R^2 of a
    # constant is 0, which statsmodels' rounding makes 2e-16.
    for ours, theirs, name in ((f.rsquared, r.rsquared, "rsquared"),
                               (f.rsquared_adj, r.rsquared_adj, "rsquared_adj")):
        close(1 - ours, 1 - theirs, "%s: 1 - %s" % (what, name))
        if f.df_model > 0:
            close(ours, theirs, "%s: %s" % (what, name))
    if f.df_model == 0:
        assert math.isnan(f.fvalue) and math.isnan(f.f_pvalue), what
    else:
        close(f.fvalue, r.fvalue, what + ": fvalue")
        if r.f_pvalue > 1e-200:
            np.testing.assert_allclose(f.f_pvalue, r.f_pvalue, rtol=1e-6, err_msg=what)
    for alpha in (0.05, 0.01, 0.3):
        # The half-widths, and the ends to within a part of the larger of
        # themselves and the half-width: an end near 0 is a difference.
        theirs, ours = r.conf_int(alpha) / d[:, None], f.conf_int(alpha)
        middle = (theirs[:, 1] + theirs[:, 0]) / 2
        half = (theirs[:, 1] - theirs[:, 0]) / 2 * requantile(alpha, f.df_resid)
        theirs = np.column_stack([middle - half, middle + half])
        label = "%s: conf_int(%g)" % (what, alpha)
        close((ours[:, 1] - ours[:, 0]) / 2, half, label)
        bound = RELATIVE * np.maximum(np.abs(theirs), half[:, None])
        assert (np.abs(ours - theirs) <= bound).all(), (label, ours - theirs)
    # Inside the data, at their ends and beyond them.
    lo, hi = x.min(axis=0), x.max(axis=0)
    at = np.vstack([x[::max(1, len(x) // 7)], lo, hi, lo - 0.3 * (hi - lo), hi + 0.2 * (hi - lo)])
    frame = r.get_prediction(design(f, at) / d).summary_frame(alpha=0.05)
    again = requantile(0.05, f.df_resid)
    for interval, low, high in (("confidence", "mean_ci_lower", "mean_ci_upper"),
                                ("prediction", "obs_ci_lower", "obs_ci_upper")):
        p = f.predict(at if at.shape[1] > 1 else at[:, 0], interval=interval)
        # The widths: the ends themselves can be near 0 where Y crosses it.
        label = "%s: %s" % (what, interval)
        close(p.upper - p.fit, (frame[high] - frame["mean"]) * again, label)
        close(p.fit - p.lower, (frame["mean"] - frame[low]) * again, label)
        np.testing.assert_allclose(p.fit, frame["mean"], rtol=1e-9,
                                   atol=1e-9 * np.abs(y).max(), err_msg=what)
    moderate = r.pvalues > 1e-12
    np.testing.assert_allclose(f.pvalues[moderate], r.pvalues[moderate], rtol=1e-7,
                               err_msg=what + ": pvalues")
    return True


EXAMPLE_FITS = [("calibration.dat", 2, 1), ("calibration.dat", 2, 2), ("calibration.dat", 2, 3),
                ("reactor.csv", 3, 1), ("reactor.csv", 3, 2), ("engine.dat", 5, 1),
                ("engine.dat", 5, 2)]


@pytest.mark.parametrize("name, nc, order", EXAMPLE_FITS)
def test_examples_agree_with_statsmodels(name, nc, order):
    path = EXAMPLES / name
    f = quiet(zanfo.fit, str(path), nc, order)
    y, x = read_points(path, nc)
    assert check_against_statsmodels(f, y, x, "%s order %d" % (name, order))
    g = quiet(zanfo.fit_arrays, y, x if nc > 2 else x[:, 0], order)
    # Columns of unit length, as above: the fitted values do not depend on
    # the columns' scale, but statsmodels' rounding of them does, and with
    # it the machine's BLAS (7e-9 of 176 on one, 1e-12 on another).
    X = design(g, x)
    r = pytest.importorskip("statsmodels.api").OLS(y, X / np.sqrt((X * X).sum(axis=0))).fit()
    assert np.array_equal(g.bse, f.bse)
    scale = np.abs(y).max()
    np.testing.assert_allclose(g.fittedvalues, r.fittedvalues, rtol=0, atol=RELATIVE * scale)
    np.testing.assert_allclose(g.resid, r.resid, rtol=0, atol=RELATIVE * scale)


NIST_FITS = [("Norris", 1), ("Pontius", 2), ("Wampler4", 3), ("Wampler4", 4), ("Wampler5", 4)]


@pytest.mark.parametrize("name, order", NIST_FITS)
def test_reference_sets_agree_with_statsmodels(name, order):
    path = REFERENCE / (name + ".dat")
    f = quiet(zanfo.fit, str(path), 2, order)
    y, x = read_points(path, 2)
    assert check_against_statsmodels(f, y, x, "%s order %d" % (name, order))


def r_datasets():
    """Datasets of R that statsmodels ships: (name, y, x) with at most four
    variables."""
    sm = pytest.importorskip("statsmodels.api")
    sets = []
    stack = sm.datasets.stackloss.load_pandas().data
    sets.append(("stackloss", stack["STACKLOSS"].to_numpy(float),
                 stack[["AIRFLOW", "WATERTEMP", "ACIDCONC"]].to_numpy(float)))
    longley = sm.datasets.longley.load_pandas().data
    sets.append(("longley", longley["TOTEMP"].to_numpy(float),
                 longley[["GNPDEFL", "UNEMP", "ARMED", "POP"]].to_numpy(float)))
    engel = sm.datasets.engel.load_pandas().data
    sets.append(("engel", engel["foodexp"].to_numpy(float), engel[["income"]].to_numpy(float)))
    return sets


def test_r_datasets_agree_with_statsmodels():
    compared = 0
    for name, y, x in r_datasets():
        for order in (1, 2):
            f = quiet(zanfo.fit_arrays, y, x, order)
            compared += check_against_statsmodels(f, y, x, "%s order %d" % (name, order))
    assert compared >= 4


def test_random_problems_agree_with_statsmodels():
    pytest.importorskip("statsmodels.api")
    rng = np.random.default_rng(20270103)
    compared = 0
    for k in range(100):
        variables = int(rng.integers(1, 5))
        order = int(rng.integers(0, 4 if variables < 4 else 3))
        terms = math.comb(variables + order, order)
        n = terms + int(rng.integers(2, 150))
        centre = rng.normal(0.0, 3.0, variables)
        width = 10.0 ** rng.uniform(-1.0, 1.0, variables)
        x = centre + width * rng.uniform(-1.0, 1.0, (n, variables))
        c = rng.normal(0.0, 2.0, terms)
        y = 10.0 ** rng.uniform(-3, 3) * (rng.normal(size=n) + 0.5)
        f = quiet(zanfo.fit_arrays, y, x, order)
        y = y + design(f, x) @ c
        f = quiet(zanfo.fit_arrays, y, x, order)
        what = "problem %d: %d variables, order %d, %d points" % (k, variables, order, n)
        compared += check_against_statsmodels(f, y, x, what)
    assert compared >= 70


def exact_quantile(p, df):
    """The closed forms of one and two degrees of freedom."""
    if df == 1:
        return math.tan(math.pi * (p - 0.5))
    return (2 * p - 1) / math.sqrt(2 * p * (1 - p))


@pytest.mark.parametrize("df", [1, 2])
def test_t_quantile_meets_its_closed_forms(df):
    for p in (0.51, 0.6, 0.75, 0.9, 0.95, 0.975, 0.99, 0.995):
        assert zanfo._t_quantile(p, df) == pytest.approx(exact_quantile(p, df), rel=1e-12)
        assert zanfo._t_quantile(1 - p, df) == -zanfo._t_quantile(p, df)


def test_t_quantile_is_exact_to_its_last_digits():
    mp = pytest.importorskip("mpmath")
    mp.mp.dps = 40

    def tail(t, df):
        df = mp.mpf(df)
        return mp.betainc(df / 2, mp.mpf(1) / 2, 0, df / (df + mp.mpf(t) ** 2),
                          regularized=True) / 2

    for df in (3, 4, 5, 7, 10, 18, 25, 30, 57, 120, 999, 1000, 1001, 4000, 10 ** 5, 10 ** 7, 3e9):
        for p in (0.5000001, 0.55, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 0.975, 0.995, 0.9995,
                  1 - 1e-7):
            t = zanfo._t_quantile(p, df)
            # The exact t of p, one Newton step from ours in 40 digits.
            density = mp.gamma((mp.mpf(df) + 1) / 2) / (mp.sqrt(df * mp.pi) * mp.gamma(
                mp.mpf(df) / 2)) * (1 + mp.mpf(t) ** 2 / df) ** (-(mp.mpf(df) + 1) / 2)
            exact = mp.mpf(t) + (tail(t, df) - (1 - mp.mpf(p))) / density
            assert abs(t / exact - 1) < 1e-13, (df, p, t, exact)
            assert zanfo._t_tail(t, df) == pytest.approx(1 - p, rel=1e-12), (df, p)
    assert zanfo._t_quantile(0.5, 7) == 0.0
    assert math.isnan(zanfo._t_quantile(0.975, 0))


def test_f_tail_against_exact_arithmetic():
    mp = pytest.importorskip("mpmath")
    mp.mp.dps = 40
    for f, num, den in ((3.2, 2, 10), (100.0, 3, 17), (2.5, 5, 1e5), (0.5, 1, 3), (40.0, 14, 25),
                        (2.0, 300, 2000), (5.0, 89, 1e8), (1.2, 10, 1e9), (1.67, 3, 2e8)):
        exact = mp.betainc(mp.mpf(den) / 2, mp.mpf(num) / 2, 0, mp.mpf(den) / (den + num * f),
                           regularized=True)
        assert zanfo._f_tail(f, num, den) == pytest.approx(float(exact), rel=1e-7), (f, num, den)
    assert zanfo._f_tail(0.0, 3, 10) == 1.0 and zanfo._f_tail(math.inf, 3, 10) == 0.0


def test_rank_deficient_fit_gives_nan_with_a_finding():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", zanfo.FitWarning)
        f = zanfo.fit(str(REFERENCE / "Filip.dat"), 2, 10)
    mine = [w for w in f.findings if w.kind == "statistics"]
    assert len(mine) == 1 and "rank-deficient" in mine[0].text
    assert mine[0].text in [str(w.message) for w in caught]
    for value in (f.rsquared, f.rsquared_adj, f.fvalue, f.df_resid, f.df_model, f.scale):
        assert math.isnan(value)
    assert np.isnan(f.bse).all() and np.isnan(f.cov_params()).all()
    assert np.isnan(f.conf_int()).all()
    p = f.predict(np.array([-8.0, -5.0]), interval="prediction")
    assert np.isfinite(p.fit).all() and np.isnan(p.lower).all() and np.isnan(p.upper).all()
    assert not math.isnan(f.ssr)
    print(f.summary())


def test_badly_conditioned_fit_gives_nan_standard_errors():
    # Years as X at order 3: a condition near 1e14, the coefficients a digit or two.
    x = np.arange(1950.0, 2020.0)
    y = 0.02 * (x - 1985.0) ** 2 + np.sin(x)
    f = quiet(zanfo.fit_arrays, y, x, 3)
    assert 1e10 < f.condition < 1e15
    mine = [w.text for w in f.findings if w.kind == "statistics"]
    assert len(mine) == 1 and mine[0].startswith("the standard errors, p-values and intervals")
    assert np.isnan(f.bse).all() and np.isnan(f.pvalues).all()
    assert np.isnan(f.predict(x[:3], interval="confidence").upper).all()
    assert f.df_resid == len(x) - 4
    # The same points centred are well conditioned: no finding, every figure.
    g = quiet(zanfo.fit_arrays, y, x - 1985.0, 3)
    assert not [w for w in g.findings if w.kind == "statistics"]
    assert np.isfinite(g.bse).all()
    assert g.rsquared == pytest.approx(f.rsquared, rel=1e-6) if not math.isnan(f.rsquared) else True


def test_exact_fit_has_no_residual_variance_to_give():
    x = np.linspace(-2.0, 3.0, 40)
    y = 1.5 - 2.0 * x + 0.25 * x * x
    f = quiet(zanfo.fit_arrays, y, x, 2)
    mine = [w.text for w in f.findings if w.kind == "statistics"]
    assert len(mine) == 1 and mine[0].startswith("F, the standard errors")
    assert math.isnan(f.fvalue) and np.isnan(f.bse).all()
    assert f.rsquared == pytest.approx(1.0, abs=1e-15)


def test_as_many_points_as_terms_leave_no_residual_variance():
    f = quiet(zanfo.fit_arrays, np.array([1.0, 2.5, 2.2]), np.array([0.0, 1.0, 2.0]), 2)
    assert f.df_resid == 0 and math.isnan(f.scale) and np.isnan(f.bse).all()
    # The program's finding says why; the module adds none.
    assert [w.kind for w in f.findings] == ["statistics"]
    assert "as many terms as points" in f.findings[0].text


def test_statistics_read_no_data(tmp_path):
    """Every statistic once the data file is gone: none reads it again."""
    path = tmp_path / "data.dat"
    path.write_bytes((EXAMPLES / "reactor.csv").read_bytes())
    f = quiet(zanfo.fit, str(path), 3, 2)
    before = (f.bse.copy(), f.conf_int(0.1), f.summary().as_text())
    path.write_bytes(b"garbage\r\n")
    os.remove(path)
    at = np.array([[70.0, 25.0], [90.0, 45.0]])
    assert f.cov_params().shape == (6, 6)
    assert np.array_equal(f.bse, before[0]) and np.array_equal(f.conf_int(0.1), before[1])
    assert f.summary().as_text() == before[2]
    for interval in ("confidence", "prediction"):
        p = f.predict(at, interval=interval, alpha=0.1)
        assert (p.lower < p.fit).all() and (p.fit < p.upper).all()
    with pytest.raises(AttributeError, match="ZANFO.OUT"):
        f.fittedvalues  # noqa: B018 -- a file fit keeps no points


def test_summary_reads_as_a_table():
    f = quiet(zanfo.fit, str(EXAMPLES / "calibration.dat"), 2, 2)
    text = str(f.summary())
    for label in ("R-squared:", "Adj. R-squared:", "F-statistic:", "Prob (F-statistic):",
                  "Df Residuals:", "Df Model:", "Observations:", "std err", "P>|t|", "[0.025",
                  "0.975]"):
        assert label in text, label
    rows = {line.split()[0]: line.split() for line in text.splitlines()
            if line.split() and line.split()[0] in ("const", "X", "X^2")}
    assert set(rows) == {"const", "X", "X^2"}
    assert float(rows["X"][1]) == pytest.approx(f.coefficients[1], rel=1e-5)
    assert float(rows["X"][2]) == pytest.approx(f.bse[1], rel=1e-3)
    assert float(rows["X^2"][-1]) == pytest.approx(f.conf_int()[2, 1], rel=1e-5)
    assert "Observations:" in repr(f.summary())
    g = quiet(zanfo.fit, str(EXAMPLES / "engine.dat"), 5, 2)
    assert "X1*X2" in str(g.summary()) and "X4^2" in str(g.summary())


def test_arguments_that_make_no_interval_are_refused():
    f = quiet(zanfo.fit, str(EXAMPLES / "calibration.dat"), 2, 1)
    with pytest.raises(ValueError, match="interval"):
        f.predict(np.array([1.0]), interval="band")
    for alpha in (0.0, 1.0, -0.1, 1.5):
        with pytest.raises(ValueError, match="alpha"):
            f.conf_int(alpha)
        with pytest.raises(ValueError, match="alpha"):
            f.predict(np.array([1.0]), interval="prediction", alpha=alpha)
    assert f.predict(np.array([1.0])).shape == (1,)


def test_statistics_pickle_as_plain_attributes():
    f = quiet(zanfo.fit, str(EXAMPLES / "calibration.dat"), 2, 2)
    state = {k: v for k, v in vars(f).items() if not k.startswith("_")}
    copy = pickle.loads(pickle.dumps(state))
    for name in ("bse", "normalized_cov_params", "rsquared", "fvalue", "df_resid", "scale"):
        assert np.array_equal(copy[name], getattr(f, name)), name


def test_a_restored_fit_keeps_its_statistics_and_intervals_in_numpys_shapes():
    reactor = np.loadtxt(EXAMPLES / "reactor.csv", delimiter=",", comments="*")
    f = quiet(zanfo.fit_arrays, reactor[:, 0], reactor[:, 1:], 2)
    g = pickle.loads(pickle.dumps(f))
    for name in ("bse", "rsquared", "fvalue", "df_resid"):
        assert np.array_equal(getattr(g, name), getattr(f, name)), name
    assert np.array_equal(g.resid, f.resid)
    grid = np.stack(np.meshgrid([70.0, 80.0, 90.0], [20.0, 40.0]), axis=-1)  # (2, 3, 2)
    p = g.predict(grid, interval="prediction")
    assert p.fit.shape == p.lower.shape == p.upper.shape == (2, 3)
    rows = f.predict(grid.reshape(-1, 2), interval="prediction")
    assert np.array_equal(p.lower.reshape(-1), rows.lower)
    one = g.predict([80.0, 30.0], interval="confidence")
    assert np.ndim(one.fit) == 0 and one.lower < one.fit < one.upper
