"""zanfo - fit a polynomial in up to four variables to columns of measured data

SYNOPSIS
    import zanfo
    f = zanfo.fit(path, nc, order, threads=None, progress=None, long_lines="error")
    f = zanfo.fit_arrays(y, x, order, threads=None, progress=None)
    f.predict(x); f.code(); f.write(folder=".", progress=None)

DESCRIPTION
    zanfo fits a polynomial Y = f(X1, X2, X3, X4) of total order `order` by
    linear least squares: one term for every product of powers of the
    variables whose exponents add up to at most `order`, at most 90 terms.
    It is the fit of the zanfo program, made by the same code: the same
    passes over the data, the same sums in the same order, the same solver,
    so a fit gives the program's figures to the bit, on any number of
    threads.

    fit() reads a data file exactly as the program reads it: one
    observation per line, Y first and then X1 to X4, nc numbers in all
    (Y included, 2 to 5); a line beginning with "*" is a comment, one
    beginning with "$" ends the data; only 126 characters of a line are
    read, and a line cut there inside a value the fit uses (numpy.savetxt's
    default format on five columns) raises FitError unless long_lines is
    "cut". The file is read twice and never held in memory. path is what
    open() takes (str, bytes or os.PathLike); a relative one names the file
    in the current directory of the fit, which write() reads again wherever
    the process has gone since.

    fit_arrays() takes the points from memory, in row order, as if each row
    were a line of a data file: y of shape (n,), x of shape (n,) for one
    variable or (n, k) for k variables, 1 to 4. Any array that the buffer
    protocol gives as float64 is read where it lies, rows or columns first,
    never copied; arrays of other real numbers (bool, integers, other
    floats, lists of numbers) are converted. Anything else raises TypeError
    naming what it holds: complex numbers, datetime64 or timedelta64, or
    the first element that is not a real number (None, a string, pd.NA)
    with its index. The fit holds on to the arrays and reads them again
    for write(), which refuses arrays whose values changed since the fit
    (FitError "data file changed during the run"). Arrays and a file whose
    values are written with 17 significant digits give the same bits.

    Both return a Fit. A fit that cannot be made raises FitError with the
    program's message and its reason, the cause: for a solver that failed
    or a data set that is singular, the findings that say why. What the
    program would say on standard error about the data and the fit (lines
    that read otherwise than meant, coefficients that cannot be trusted to
    six digits) is in Fit.findings (FitError.findings) and is issued as
    warnings of the class FitWarning, one per line, once the outcome is
    known. A warnings filter decides whether they show, never the outcome:
    under "error" (python -W error) a FitWarning is not raised, and the
    Fit is still returned, the FitError still raised, with the findings
    on it. Memory that runs out raises MemoryError.

    A Fit also has the statistics of least squares by the names of
    statsmodels' OLS results (bse, cov_params(), rsquared, rsquared_adj,
    fvalue, df_resid, ssr, conf_int(), predict(x, interval=...), summary()),
    computed from the sums of the fit's two passes with exact Student t
    quantiles. Where the condition of the normal equations leaves one in
    doubt it is NaN, and a finding of the kind "statistics", after the
    program's, says which and why.

    order and nc are integers (int or a numpy integer; a float, a string
    or a bool raises TypeError). threads is the number of threads the
    passes use, 1 to 256; None, -1 or 0 take ZANFO_THREADS from the
    environment, or else every CPU the process may run on. The results are
    the same for any number. The GIL is released while a fit, a write or
    a prediction runs. Ctrl-C stops one within milliseconds: it raises
    KeyboardInterrupt and leaves every file as it was. progress, a callable,
    is told progress(done, total) in bytes of the files or rows of the
    arrays as a fit or a write goes on, and may stop it by raising.

    A Fit pickles and copies (a process pool's worker returns one) with
    everything of it but the session in the module, whose figures,
    findings and code it keeps: predict() needs nothing more, and write()
    makes the fit again, from the data file where the fit found it, which
    must be as it was then, or from the arrays, which the Fit keeps.

EXAMPLE
    >>> f = zanfo.fit("examples/calibration.dat", 2, 2)
    >>> print(f.rms, f.coefficients)
    >>> print(f.summary())       # bse, t, P>|t|, intervals, R², F
    >>> f.predict([25.0], interval="prediction")

SEE ALSO
    zanfo(1), zanfo-plot(1)
"""

import collections
import decimal
import glob
import math
import numbers
import operator
import os
import re
import warnings

import numpy as np

from . import _zanfo

__version__ = _zanfo.version

__all__ = ["fit", "fit_arrays", "Fit", "FitError", "FitWarning", "Finding", "Prediction",
           "Summary"]


class FitError(Exception):
    """A fit that could not be made.

    message is the program's message, as its report prints it after the
    empty line ("scan error on line 4", "linear equations solver failed");
    reason is the cause: what the program gives on standard error after
    it, the lines without "zanfo: ", or, where the program says the cause
    as findings (a solver that failed, a data set that is singular), those
    findings' text, one per line; it may be empty. findings are those made before
    the failure, as Fit.findings has them.
    """

    def __init__(self, message, reason="", findings=()):
        super().__init__(message if not reason else message + ": " + reason)
        self.message = message
        self.reason = reason
        self.findings = list(findings)

    def __reduce__(self):
        # Whole across a process boundary (a pool's worker), not as the one
        # text Exception keeps.
        return type(self), (self.message, self.reason, self.findings)


class FitWarning(UserWarning):
    """A finding on the data or the fit, one line of the program's standard
    error (the text after "zanfo: "); kind tells what it is about."""

    def __init__(self, text, kind=""):
        super().__init__(text)
        self.text = text
        self.kind = kind

    def __reduce__(self):
        return type(self), (self.text, self.kind)


Finding = collections.namedtuple("Finding", ["kind", "text", "line"])
Finding.__doc__ = """One finding: kind is one of "build", "threads", "data",
"solver", "condition", "statistics", "values", "printed", "files" (a result file written in place); text is
what the program writes on standard error after "zanfo: ", without its line
end (the module's own finding on its statistics, kind "statistics", the
program never writes); line is the line of the data (the row of arrays) it
is about, 0 when it is about none."""


# The failures whose cause the program says as findings, not as a reason:
# the kind of those findings, which FitError.reason then holds.
_EXPLAINED_BY = {
    "linear equations solver failed": "solver",
    "data set is singular": "statistics",
}

# What the C++ core takes as an int: a larger order or nc is refused there
# with the program's own message, as any order above a dozen is.
_INT_MIN, _INT_MAX = -2 ** 31, 2 ** 31 - 1
_MAX_THREADS = 256


def _whole(name, value):
    """value as a Python int: ints and numpy integers, never a bool, a float
    or a string, which the program's command line would not take either."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("%s must be an integer, not bool" % name)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (name, type(value).__name__)) from None


def _int_arg(name, value):
    return min(max(_whole(name, value), _INT_MIN), _INT_MAX)


def _threads(threads):
    if threads is None:
        return 0
    threads = _whole("threads", threads)
    if threads in (-1, 0):
        return 0
    if not 1 <= threads <= _MAX_THREADS:
        raise ValueError("threads must be None, -1 or 0 (every CPU) or 1 to %d, not %d"
                         % (_MAX_THREADS, threads))
    return threads


def _short_repr(value):
    text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


# What an element of an object array may be: a real number float() takes.
_REAL = (numbers.Real, decimal.Decimal, np.bool_)


def _first_not_real(name, a):
    """The message for the first element of the object array a that is not
    a real number, or None when every one is."""
    # The types first, at C speed: the element is looked for only when one is wrong.
    if all(issubclass(t, _REAL) for t in set(map(type, a.flat))):
        return None
    for index, value in enumerate(a.flat):
        if not isinstance(value, _REAL):
            where = np.unravel_index(index, a.shape)
            return "%s[%s] is %s (%s), not a real number" % (
                name, ", ".join(str(int(i)) for i in where), type(value).__name__,
                _short_repr(value))
    return None


def _real_array(name, value):
    """value as a numpy array the core reads as float64: a float64 array is
    itself, never copied (the fit reads it where it lies); anything else
    must hold real numbers, and says what it holds when it does not."""
    # Lists are taken element by element: numpy would make one long string
    # of every element of a list that holds one, or a string of each.
    if isinstance(value, (list, tuple)):
        a = np.asarray(value, dtype=object)
    else:
        a = np.asarray(value)
    if a.dtype.kind in "biuf":
        return a
    if a.dtype.kind == "O":
        if a.ndim == 0:
            raise TypeError("%s must be an array of real numbers, not %s"
                            % (name, type(a.item()).__name__))
        bad = _first_not_real(name, a)
        if bad is not None:
            raise TypeError(bad)
        return np.asarray(a, dtype=np.float64)
    raise TypeError("%s must hold real numbers, not %s" % (name, a.dtype))


def _raise(message, reason, findings=()):
    # Memory that ran out is no fault of the data: Python says it as MemoryError.
    if message == "can't allocate memory":
        raise MemoryError(message)
    raise FitError(message, reason, findings)


def _warn(findings):
    # Issued once the outcome is known, and a warning that a filter turns
    # into an exception is caught here: the result or the FitError still
    # comes, with every finding on it.
    for f in findings:
        try:
            warnings.warn(FitWarning(f.text, f.kind), stacklevel=4)
        except FitWarning:
            pass


# The program's finding on a line longer than its limit that the limit cuts
# inside a value the fit uses (src/input/line_notes.cpp).
_CUT_LINE = re.compile(
    r"(?P<place>.+?): longer than (?P<limit>\d+) characters, so it is cut inside ")


def _cut_line_error(findings):
    """The FitError for the first line cut inside a value, or None."""
    for f in findings:
        cut = _CUT_LINE.match(f.text) if f.kind == "data" else None
        if cut is not None:
            return FitError(
                "data line longer than %s characters on %s" % (cut["limit"], cut["place"]),
                f.text + "; numpy.savetxt's default format '%.18e' is a likely cause: it "
                "writes up to 25 characters a number, 129 on a line of five; write with "
                "fmt='%.17g', which keeps every bit of a double in 24 at most, or pass "
                "long_lines='cut' to fit the values as they are read", findings)
    return None


def _finish(session, source=None, refuse_cut_lines=False):
    findings = [Finding(kind, text, line) for kind, text, line in session.findings]
    error = session.error
    if error is not None:
        _warn(findings)
        message, reason = error
        if not reason and message in _EXPLAINED_BY:
            reason = "\n".join(f.text for f in findings if f.kind == _EXPLAINED_BY[message])
        _raise(message, reason, findings)
    cut = _cut_line_error(findings) if refuse_cut_lines else None
    if cut is not None:
        _warn(findings)
        raise cut
    made = Fit(session, findings, source)
    # With the module's own findings on the statistics, after the program's.
    _warn(made.findings)
    return made


def _from_here(path):
    """path as the fit's current directory names it, for a fit restored
    elsewhere; as typed where the directory has no name to give."""
    if os.path.isabs(path):
        return path
    try:
        here = os.getcwdb() if isinstance(path, bytes) else os.getcwd()
    except OSError:
        return path
    return os.path.join(here, path)


def _progress(progress):
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable or None, not %s" % type(progress).__name__)
    return progress


def _paths(path):
    """The data files a fit reads: one path, a list of them, or a glob
    pattern that names no file itself, expanded in sorted order."""
    if isinstance(path, (list, tuple)):
        return [os.fspath(p) for p in path]
    path = os.fspath(path)
    if glob.has_magic(path) and not os.path.exists(path):
        matched = sorted(glob.glob(path))
        if not matched:
            raise FitError("can't open data file",
                           "%s: no file matches the pattern" % os.fsdecode(path))
        return matched
    return [path]


def fit(path, nc, order, threads=None, progress=None, long_lines="error"):
    """Fits the data file at path: nc columns (Y and nc - 1 variables, 2 to
    5), a polynomial of total order `order` (0 or more).

    The file is read as the zanfo program reads it, twice; the result is a
    Fit with the program's figures to the bit. Raises FitError with the
    program's message ("can't open data file", "scan error on line N",
    "insufficient data: points<terms", ...) when no fit can be made.

    path may also be a list of paths or a glob pattern ("logs/day*.dat",
    in sorted order): the files are read in order as one data set, with
    the bits of one file that holds them all, when each ends with a line
    end. A "$" line, a Ctrl-Z or a line that begins with a NUL ends the
    data of the whole list; a file's last line ends with its file. What is
    said of a line names its file and its line there: "line 3 of
    logs/day2.dat".

    progress, when given, is called as progress(done, total) in bytes read
    of both readings (total is twice the size of the files) as the fit goes
    on, at most about every 10 ms and once at the end; an exception it
    raises stops the fit and is raised here. So does Ctrl-C, within some
    milliseconds, as KeyboardInterrupt.

    The program reads 126 characters of a line. A line longer than that
    whose cut falls inside a value the fit uses (numpy.savetxt's default
    format makes such lines of five columns) raises FitError naming the
    first; long_lines="cut" fits the values as the program reads them,
    with the program's finding.
    """
    nc, order, threads = _int_arg("nc", nc), _int_arg("order", order), _threads(threads)
    if long_lines not in ("error", "cut"):
        raise ValueError("long_lines must be 'error' or 'cut', not %r" % (long_lines,))
    paths = _paths(path)
    session = _zanfo.Session.of_files(paths, nc, order, threads, _progress(progress))
    source = {"paths": [_from_here(p) for p in paths], "shown": paths, "threads": threads}
    return _finish(session, source, refuse_cut_lines=long_lines == "error")


def fit_arrays(y, x, order, threads=None, progress=None):
    """Fits Y = f(X) of total order `order` to arrays in memory: y of shape
    (n,), x of shape (n,) or (n, k) with k variables, 1 to 4.

    Each row is taken as a line of a data file would be, in row order; a
    value that is NaN or infinite ends the fit at its row with FitError
    ("value not finite on row N", rows counted from 1 like the lines of a
    file). progress is told rows of both readings (total is twice the
    rows). Otherwise as fit().
    """
    order, threads = _int_arg("order", order), _threads(threads)
    y, x = _real_array("y", y), _real_array("x", x)
    session = _zanfo.Session.of_arrays(y, x, order, threads, _progress(progress))
    return _finish(session, {"y": y, "x": x, "threads": threads})


# Student's t and Fisher's F, for the statistics below: the regularized
# incomplete beta function by its continued fraction (or, for many degrees
# of freedom, the density integrated), and the t quantile by Newton's method
# on the logarithm of a probability, exact to a few units in the last
# place; the package needs no scipy.

def _log_gamma_step(a, b):
    """lgamma(a + b) - lgamma(a), without the cancellation of two large
    log-gammas: Stirling's series for both, their difference taken term by
    term, where a is large."""
    if a < 8.0:
        return math.lgamma(a + b) - math.lgamma(a)
    c = a + b
    series = 0.0
    for k, coefficient in enumerate((1.0 / 12, -1.0 / 360, 1.0 / 1260, -1.0 / 1680, 1.0 / 1188,
                                     -691.0 / 360360)):
        n = 2 * k + 1
        series += coefficient * (c ** -n - a ** -n)
    return (a - 0.5) * math.log1p(b / a) + b * math.log(c) - b + series


def _log_beta(a, b):
    """ln B(a, b), the larger argument's log-gamma taken as a difference."""
    small, large = min(a, b), max(a, b)
    return math.lgamma(small) - _log_gamma_step(large, small)


def _beta_fraction(a, b, x):
    """The continued fraction of I_x(a, b), by Lentz's method."""
    tiny = 1e-300
    qab, qap, qam = a + b, a + 1.0, a - 1.0
    c, d = 1.0, 1.0 - qab * x / qap
    d = 1.0 / (d if abs(d) > tiny else tiny)
    h = d
    # It takes about sqrt(a) steps where x is near its switch point.
    for m in range(1, 100000 + int(10 * math.sqrt(a + b))):
        m2 = 2 * m
        for aa in (m * (b - m) * x / ((qam + m2) * (a + m2)),
                   -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2))):
            d = 1.0 + aa * d
            d = 1.0 / (d if abs(d) > tiny else tiny)
            c = 1.0 + aa / c
            if abs(c) < tiny:
                c = tiny
            h *= d * c
        if abs(d * c - 1.0) < 1e-16:
            break
    return h


def _beta_pair(a, b, x, y, log_x, log_y, log_beta):
    """(I_x(a, b), 1 - I_x(a, b)), each to its own last digits, for y = 1 - x,
    their logarithms and ln B(a, b) given apart: ln x of an x near 1 has
    only the digits of 1 - x, which a large a multiplies."""
    if x <= 0.0:
        return 0.0, 1.0
    if y <= 0.0:
        return 1.0, 0.0
    front = math.exp(a * log_x + b * log_y - log_beta)
    if x < (a + 1.0) / (a + b + 2.0):
        lower = front * _beta_fraction(a, b, x) / a
        return lower, 1.0 - lower
    upper = front * _beta_fraction(b, a, y) / b
    return 1.0 - upper, upper


def _t_split(t, df):
    """(P(T > t), P(0 < T <= t)) for t >= 0, Student's t with df degrees of
    freedom: the two parts of 1/2, each to its own last digits."""
    if math.isinf(t):
        return 0.0, 0.5
    if t == 0.0:
        return 0.5, 0.0
    if df > 1000.0:
        # The continued fraction converges ever more slowly for large df,
        # and stops short; the density, near the normal one, is integrated
        # as it is instead, as far as it has any digit left.
        tail = _t_integral(t, t + 60.0, df)
        # Past 40 the tail is below 1e-200 and the centre 1/2 to every digit.
        return tail, (_t_integral(0.0, t, df) if t < 40.0 else 0.5 - tail)
    a = 0.5 * df
    r = t * t / df
    log_beta = _log_beta(a, 0.5)
    # x = df / (df + t^2) and 1 - x = t^2 / (df + t^2), each without a difference.
    log1p_r = math.log1p(r)
    tail, centre = _beta_pair(a, 0.5, 1.0 / (1.0 + r), r / (1.0 + r), -log1p_r,
                              math.log(r) - log1p_r, log_beta)
    return 0.5 * tail, 0.5 * centre


def _t_tail(t, df):
    """P(T > t) for Student's t with df degrees of freedom."""
    if t < 0.0:
        tail, centre = _t_split(-t, df)
        return 0.5 + centre
    return _t_split(t, df)[0]


def _t_density(t, df):
    a = 0.5 * df
    return math.exp(_log_gamma_step(a, 0.5) - 0.5 * math.log(df * math.pi)
                    - (a + 0.5) * math.log1p(t * t / df))


def _t_quantile(p, df):
    """The t with P(T <= t) = p, for Student's t with df degrees of freedom:
    to a few units in the last place."""
    if not 0.0 < p < 1.0 or not df > 0:
        if p == 0.0:
            return -math.inf
        if p == 1.0:
            return math.inf
        return math.nan
    if p < 0.5:
        return -_t_quantile(1.0 - p, df)
    if p == 0.5:
        return 0.0
    q = 1.0 - p  # the upper tail
    if df == 1:
        start = math.tan(math.pi * (0.5 - q))
    elif df == 2:
        start = (1.0 - 2.0 * q) * math.sqrt(2.0 / (4.0 * q * (1.0 - q)))
    else:
        # The normal quantile (Abramowitz and Stegun 26.2.23) and the first
        # terms of the Cornish-Fisher expansion: a start near the root.
        w = math.sqrt(-2.0 * math.log(q))
        z = w - (2.515517 + 0.802853 * w + 0.010328 * w * w) / (
            1.0 + 1.432788 * w + 0.189269 * w * w + 0.001308 * w ** 3)
        start = z + (z ** 3 + z) / (4.0 * df) + (5 * z ** 5 + 16 * z ** 3 + 3 * z) / (96.0 * df * df)
    # Newton's steps on ln P - ln target, P the smaller of the two parts of
    # 1/2 at the root (p - 1/2 is exact, where 1 - p would lose digits of a
    # p near 1/2), kept within the bracket [lo, hi] of the root, and a
    # halving step where one leaves it.
    central = p < 0.75
    target = p - 0.5 if central else q
    sign = -1.0 if central else 1.0  # the tail falls in t, the centre rises
    lo, hi = 0.0, math.inf
    t = max(start, 1e-300)
    log_target = math.log(target)
    for _ in range(200):
        part = _t_split(t, df)[1 if central else 0]
        if sign * (part - target) > 0.0:
            lo = t
        elif part != target:
            hi = t
        else:
            return t
        if part <= 0.0:
            step_to = 0.5 * (lo + hi) if not math.isinf(hi) else 2.0 * t
        else:
            step_to = t + sign * (math.log(part) - log_target) * part / _t_density(t, df)
        if not lo < step_to < hi:
            step_to = 2.0 * t if math.isinf(hi) else 0.5 * (lo + hi)
        if abs(step_to - t) <= 2e-16 * t:
            return step_to
        t = step_to
    return t


def _f_tail(f, df_num, df_den):
    """P(F > f) for Fisher's F with (df_num, df_den) degrees of freedom."""
    if not f > 0.0:
        return 1.0 if f == 0.0 else math.nan
    if math.isinf(f):
        return 0.0
    a, b = 0.5 * df_den, 0.5 * df_num
    log_beta = _log_beta(a, b)
    s = df_num * f
    return _beta_pair(a, b, df_den / (df_den + s), s / (df_den + s), -math.log1p(s / df_den),
                      -math.log1p(df_den / s), log_beta)[0]


_GAUSS_NODES = None


def _t_integral(lo, hi, df):
    """The integral of the t density from lo to hi (0 <= lo <= hi), by
    Gauss-Legendre rules of 20 points on panels of width at most 1/2."""
    global _GAUSS_NODES
    if _GAUSS_NODES is None:
        _GAUSS_NODES = np.polynomial.legendre.leggauss(20)
    nodes, weights = _GAUSS_NODES
    panels = max(1, int(math.ceil((hi - lo) * 2.0)))
    edges = np.linspace(lo, hi, panels + 1)
    half = 0.5 * np.diff(edges)
    s = (0.5 * (edges[:-1] + edges[1:]))[:, None] + half[:, None] * nodes[None, :]
    a = 0.5 * df
    f = np.exp(_log_gamma_step(a, 0.5) - 0.5 * math.log(df * math.pi)
               - (a + 0.5) * np.log1p(s * s / df))
    return float(np.sum((f @ weights) * half))


# A statistic whose digits the condition of the normal equations leaves in
# doubt is NaN: the program's condition finding speaks of fewer than six
# trustworthy digits of the coefficients, and the covariance loses as many.
_TRUSTED_DIGITS = 6
_RANK_DEFICIENT = 1e15
_UNIT_ROUNDOFF = 2.0 ** -53


def _trustworthy_digits(condition):
    error = condition * _UNIT_ROUNDOFF
    if not error < 1.0:
        return 0
    if error <= 0.0:
        return 16
    return int(math.floor(-math.log10(error)))


def _ratio(a, b):
    """a / b as numpy divides: inf or NaN for b = 0, never an exception."""
    if b == 0.0 or math.isnan(b) or math.isnan(a):
        return math.nan if a == 0.0 or math.isnan(a) or math.isnan(b) else math.copysign(
            math.inf, a)
    return a / b


def _alpha_quantile(alpha, df):
    """Student's t for the two-sided interval of level 1 - alpha."""
    alpha = float(alpha)
    if not 0.0 < alpha < 1.0:
        raise ValueError("alpha must lie between 0 and 1, not %r" % alpha)
    if not df > 0:
        return math.nan
    return _t_quantile(1.0 - alpha / 2.0, df)


Prediction = collections.namedtuple("Prediction", ["fit", "lower", "upper"])
Prediction.__doc__ = """What Fit.predict(x, interval=...) gives: the fitted
values at x and the lower and upper ends of the interval around each,
numpy arrays of one value per row of x."""


class Summary:
    """The table Fit.summary() makes: print() it, or take str() of it."""

    def __init__(self, text):
        self.text = text

    def as_text(self):
        return self.text

    def __str__(self):
        return self.text

    def __repr__(self):
        return self.text


class Fit:
    """A fit made by fit() or fit_arrays().

    coefficients  numpy array of the coefficients, in full double precision,
                  in the order of the terms
    terms         for each coefficient, the tuple of the powers of X1, X2, ...
                  (one entry per variable): (0, 0) is the constant of a fit in
                  two variables, (1, 2) the term X1*X2*X2
    lines         lines read in the data file (rows of arrays)
    points        observations fitted
    rms, bias, f_value
                  the figures of the program's summary line: the root mean
                  square and the mean of the residuals Yfit - Y, and the
                  F-value (points - terms) * rms(Y) / rms
    t_factor      Student's two-sided 95% factor for points - terms degrees
                  of freedom
    band_half_width
                  t_factor * rms: the half-width of the 95% band of ZANFO.PLT
    condition     the condition estimate of the normal equations with every
                  term scaled to unit size; the coefficients lose about
                  log10(condition * 1.1e-16) of their 16 digits, and from 1e15
                  on the fit is rank-deficient
    nc, order, term_count, y_min, y_max
                  the columns (Y included), the order, the number of terms,
                  and the range of the data's Y and the fitted values
    ssr, centered_tss
                  the sum of the squared residuals and that of Y about its
                  mean, from the second pass
    findings      list of Finding: what the program says on standard error
                  of the data and the fit, in its order, then the module's
                  own finding (kind "statistics") where a statistic below is
                  NaN

    The statistics, by the names statsmodels' OLS results give them, from
    the sums of the fit's two passes (no pass of their own); each is NaN,
    with that finding, where the condition of the normal equations leaves
    fewer than six of its digits, or the fit is rank-deficient:

    nobs, df_resid, df_model
                  points, points - terms and terms - 1, as floats
    scale         the residual variance ssr / df_resid
    rsquared, rsquared_adj
                  R² = 1 - ssr / centered_tss, and adjusted for df_resid
    fvalue, f_pvalue
                  the F statistic of the analysis of variance (the model's
                  mean square over the residuals') and its p-value; f_value
                  is the program's own, another figure
    bse, tvalues, pvalues
                  the standard errors of the coefficients, coefficients / bse
                  and the two-sided p-values of Student's t
    normalized_cov_params
                  the inverse of the normal matrix; cov_params() is it times
                  scale
    conf_int(alpha=0.05), predict(x, interval=..., alpha=0.05), summary()
                  the intervals of the coefficients, of the mean of Y and of
                  a new observation, with exact Student t quantiles, and the
                  table of them all
    fittedvalues, resid
                  for a fit of arrays: the fitted values at its rows and Y -
                  Yfit there (the opposite sign of bias)
    """

    def __init__(self, session, findings, source=None):
        self._native = session
        # What makes the session again where it is gone (a Fit restored
        # from a pickle or copied deeply): the data files by the paths they
        # have from the fit's directory, with their stamps, or the arrays.
        self._source = source
        self.findings = findings
        self._add_statistics(session.normal_inverse())

    def _add_statistics(self, inverse):
        # Every figure below comes from the two passes' sums, the normal
        # matrix of the first and the residual sums of the second: none
        # reads a point again. Each is a plain attribute, which pickles.
        nan = math.nan
        p = self.term_count
        n = float(self.points)
        condition = self.condition
        deficient = inverse is None or not condition < _RANK_DEFICIENT
        digits = _trustworthy_digits(condition)
        ssr, tss = self.ssr, self.centered_tss
        # Coefficients off the least squares ones by a part condition * u of
        # their size leave a sum of squares that exceeds the least by about
        # (condition * u)^2 * sum Y^2. The residual variance (and with it F
        # and every standard error) holds while that is below six digits of
        # the residuals' sum, R^2 while below six of the total sum of squares.
        y_size = max(abs(self.y_min), abs(self.y_max))
        excess = (condition * _UNIT_ROUNDOFF) ** 2 * n * y_size * y_size
        scale_known = not deficient and (ssr == 0.0 or excess <= 1e-6 * ssr)
        rsquared_known = not deficient and excess <= 1e-6 * tss
        covariance_known = scale_known and digits >= _TRUSTED_DIGITS

        self.nobs = n
        self.df_resid = nan if deficient else n - p
        self.df_model = nan if deficient else p - 1.0
        self.scale = _ratio(ssr, self.df_resid) if scale_known and self.df_resid > 0 else nan
        self.rsquared = self.rsquared_adj = self.fvalue = self.f_pvalue = nan
        if rsquared_known:
            self.rsquared = 1.0 - _ratio(ssr, tss)
            self.rsquared_adj = 1.0 - _ratio(n - 1.0, self.df_resid) * (1.0 - self.rsquared)
            # A constant alone has no model mean square: F is 0 / 0.
            if scale_known and self.df_model > 0:
                self.fvalue = _ratio(_ratio(tss - ssr, self.df_model), self.scale)
                if self.df_resid > 0:
                    self.f_pvalue = _f_tail(self.fvalue, self.df_model, self.df_resid)
        if covariance_known:
            self.normalized_cov_params = np.array(inverse, dtype=np.float64)
        else:
            self.normalized_cov_params = np.full((p, p), nan)
        cov = self.normalized_cov_params * self.scale
        self.bse = np.sqrt(np.diag(cov))
        with np.errstate(divide="ignore", invalid="ignore"):
            self.tvalues = np.asarray(self.coefficients) / self.bse
        self.pvalues = np.array([2.0 * _t_tail(abs(t), self.df_resid)
                                 if math.isfinite(t) and self.df_resid > 0 else nan
                                 for t in self.tvalues])

        also = "" if rsquared_known else "; so are R² and adjusted R²"
        if deficient:
            text = ("the fit is rank-deficient, so its degrees of freedom, R², F, standard "
                    "errors, p-values and intervals are NaN")
        elif self.df_resid == 0:
            # The program's finding on as many terms as points says why.
            text = ""
        elif digits < _TRUSTED_DIGITS:
            text = ("the standard errors, p-values and intervals are NaN: with the condition "
                    "estimate %.2g fewer than %d of their digits could be trusted"
                    % (condition, _TRUSTED_DIGITS))
            if not rsquared_known:
                text += "; so are R² and F"
            elif not scale_known:
                text += "; so is F"
        elif not scale_known:
            text = ("F, the standard errors, p-values and intervals are NaN: the residuals are "
                    "no larger than the rounding of the coefficients makes them, so their sum "
                    "of squares has no %d digits to trust" % _TRUSTED_DIGITS) + also
        elif not rsquared_known:
            text = ("R², adjusted R² and F are NaN: the spread of Y is no larger than the "
                    "rounding of the coefficients could make the residuals")
        else:
            text = ""
        # After the program's findings, as the module's own.
        self._statistics_findings = [Finding("statistics", text, 0)] if text else []
        self.findings = self.findings + self._statistics_findings

    # The statistics of the coefficients and of the fit, by the names
    # statsmodels users know; from the fit's own sums, without a pass over
    # the data. Each is NaN, with a finding of the kind "statistics", where
    # the condition of the normal equations leaves it in doubt.
    def cov_params(self):
        """The covariance matrix of the coefficients, scale times
        normalized_cov_params (the inverse of the normal matrix), in the order
        of the terms."""
        return self.normalized_cov_params * self.scale

    def conf_int(self, alpha=0.05):
        """The confidence intervals of the coefficients at level 1 - alpha,
        with Student's t for df_resid degrees of freedom: an array of one row
        (lower, upper) per coefficient."""
        q = _alpha_quantile(alpha, self.df_resid)
        c = np.asarray(self.coefficients)
        return np.column_stack([c - q * self.bse, c + q * self.bse])

    def _term_values(self, x):
        x = np.asarray(x, dtype=np.float64)
        if x.ndim == 1:
            x = x[:, None]
        values = np.ones((x.shape[0], self.term_count))
        for j, powers in enumerate(self.terms):
            for v, e in enumerate(powers):
                if e:
                    values[:, j] *= x[:, v] ** e
        return values

    def _arrays(self, what):
        source = self._source
        if source is None or "y" not in source:
            raise AttributeError("%s: a fit of a data file keeps no points; write() gives its "
                                 "fitted values in ZANFO.OUT" % what)
        return source["y"], source["x"]

    @property
    def fittedvalues(self):
        """The fitted values at the rows of the arrays (fits of arrays only)."""
        return self.predict(self._arrays("fittedvalues")[1])

    @property
    def resid(self):
        """The residuals Y - Yfit at the rows of the arrays (fits of arrays
        only), as statsmodels has them: the opposite sign of ZANFO.OUT's
        differences and of bias."""
        y, x = self._arrays("resid")
        return np.asarray(y, dtype=np.float64) - self.predict(x)

    def _term_names(self):
        names = ["X"] if self.nc == 2 else ["X%d" % (v + 1) for v in range(self.nc - 1)]
        out = []
        for powers in self.terms:
            parts = [names[v] if e == 1 else "%s^%d" % (names[v], e)
                     for v, e in enumerate(powers) if e]
            out.append("*".join(parts) if parts else "const")
        return out

    def summary(self, alpha=0.05):
        """The table a statistician reads: the coefficients with their
        standard errors, t, P>|t| and confidence interval at level 1 - alpha,
        then R², adjusted R², F and its p-value, the degrees of freedom and
        the number of points. print() it."""
        interval = self.conf_int(alpha)
        width = 78
        rule, thin = "=" * width, "-" * width

        def pair(left, lvalue, right, rvalue):
            return "%-16s%21s   %-22s%16s" % (left, lvalue, right, rvalue)

        def g(v, digits=6):
            return "%.*g" % (digits, v)

        names = self._term_names()
        name_width = max(10, max(len(s) for s in names))
        lines = [("zanfo fit of Y, order %d in %d variable%s"
                  % (self.order, self.nc - 1, "" if self.nc == 2 else "s")).center(width), rule,
                 pair("Observations:", "%d" % self.points, "R-squared:", g(self.rsquared)),
                 pair("Df Residuals:", g(self.df_resid, 12), "Adj. R-squared:",
                      g(self.rsquared_adj)),
                 pair("Df Model:", g(self.df_model, 12), "F-statistic:", g(self.fvalue, 4)),
                 pair("Residual SE:", g(math.sqrt(self.scale)) if self.scale >= 0 else "nan",
                      "Prob (F-statistic):", g(self.f_pvalue, 3)),
                 pair("Condition:", g(self.condition, 3), "", ""), rule]
        low, high = "[%g" % (alpha / 2.0), "%g]" % (1.0 - alpha / 2.0)
        lines.append("%-*s %12s %11s %10s %8s %11s %11s" % (
            name_width, "", "coef", "std err", "t", "P>|t|", low, high))
        lines.append(thin)
        for k, name in enumerate(names):
            lines.append("%-*s %12s %11s %10s %8s %11s %11s" % (
                name_width, name, g(self.coefficients[k]), g(self.bse[k], 4),
                g(self.tvalues[k], 4), "%.3f" % self.pvalues[k], g(interval[k, 0]),
                g(interval[k, 1])))
        lines.append(rule)
        return Summary("\n".join(line.rstrip() for line in lines))

    def _figures(self):
        """Every figure of the session, taken once: what a Fit without its
        session has of it."""
        figures = self.__dict__.get("_figures_taken")
        if figures is None:
            session = self._session
            figures = {name: getattr(session, name) for name, _ in _zanfo.Session.fields}
            self.__dict__["_figures_taken"] = figures
        return figures

    @property
    def _session(self):
        session = self.__dict__.get("_native")
        if session is None:
            session = self.__dict__["_native"] = self._made_again()
        return session

    def predict(self, x, interval=None, alpha=0.05):
        """The fitted values at x, computed as the program computes them for
        ZANFO.OUT, in the shape numpy's polynomial evaluation gives: for k
        variables, x of shape (..., k) (a point, rows of points, a grid of
        them) gives (...), a single value (numpy.float64) for one point; for
        one variable, x of any shape gives that shape, a number a number,
        but for a last axis of length 1, which is the axis of the one
        variable, as in fit_arrays: (n, 1) gives (n,).

        With interval="confidence", a Prediction (fit, lower, upper) with the
        interval of level 1 - alpha of the mean of Y at each point; with
        interval="prediction", that of a new observation there; each of the
        shape above. Student's t for df_resid degrees of freedom, exact to
        the last digits."""
        if interval not in (None, "confidence", "prediction"):
            raise ValueError('interval must be None, "confidence" or "prediction", not %r'
                             % (interval,))
        figures = self._figures()
        variables = figures["nc"] - 1
        a = _real_array("x", x)
        if variables == 1:
            shape = a.shape[:-1] if a.ndim >= 2 and a.shape[-1] == 1 else a.shape
            rows = np.reshape(a, -1)
        else:
            if a.ndim == 0 or a.shape[-1] != variables:
                raise ValueError(
                    "x must have %d values in its last axis, one for each variable of the "
                    "fit, but is of shape %s" % (variables, a.shape))
            shape = a.shape[:-1]
            rows = np.reshape(a, (-1, variables))
        values = _zanfo.evaluate(figures["nc"], figures["order"], figures["coefficients"], rows)

        def shaped(v):
            v = v.reshape(shape)
            return v[()] if v.ndim == 0 else v

        if interval is None:
            return shaped(values)
        q = _alpha_quantile(alpha, self.df_resid)
        t = self._term_values(rows)
        variance = np.einsum("ij,jk,ik->i", t, self.cov_params(), t)
        if interval == "prediction":
            variance = variance + self.scale
        half = q * np.sqrt(variance)
        return Prediction(shaped(values), shaped(values - half), shaped(values + half))

    def code(self):
        """The text of ZANFO.COD: a C routine powi, the fit as a C function Y
        and as a FORTRAN function Y, coefficients to six digits."""
        session = self.__dict__.get("_native")
        return session.code() if session is not None else self._code

    def write(self, folder=".", progress=None):
        """Writes ZANFO.OUT, ZANFO.COD and ZANFO.PLT into folder, as the
        program writes them, each replacing a file of its name only once it
        is complete. ZANFO.OUT is made by reading the points again: a data
        file or arrays that changed since the fit raise FitError ("data file
        changed during the run"), and so does a file that cannot be written.
        progress is told as a fit tells it, of the one reading; Ctrl-C or an
        exception of progress stops the write and leaves every file as it
        was. A Fit restored from a pickle or a deep copy makes its fit again
        first, from its data file where the fit found it, or from its
        arrays, which it keeps."""
        progress = _progress(progress)
        if self.__dict__.get("_native") is None:
            # The fit made again is two readings of the three told.
            told = progress
            again = None if told is None else (lambda done, total: told(done, total // 2 * 3))
            self.__dict__["_native"] = self._made_again(again)
            progress = None if told is None else (
                lambda done, total: told(2 * total + done, 3 * total))
        error = self._session.write(folder, progress)
        if error is not None:
            _raise(error[0], error[1])

    def _made_again(self, progress=None):
        """The session of the fit, made again from its source, which must
        be what the fit read."""
        figures = self._figures()
        source, nc, order = self._source, figures["nc"], figures["order"]
        if source is None:
            raise FitError("can't open data file", "a Fit restored from a pickle or a copy "
                           "reads its data again for ZANFO.OUT, and this one has none")
        changed = FitError("data file changed during the run",
                           "the data file changed since the fit read it; fit it again"
                           if "paths" in source else
                           "the arrays changed since the fit read them; fit them again")
        if "paths" in source:
            session = _zanfo.Session.of_files(source["paths"], nc, order, source["threads"],
                                              progress, source["shown"])
            error = session.error
            if error is not None and error[0] == "can't open data file":
                raise FitError(error[0], error[1] + "; a Fit restored from a pickle or a copy "
                               "reads its data file again for ZANFO.OUT, where the fit found it")
            if error is None and session.stamps != source["stamps"]:
                raise changed
        else:
            session = _zanfo.Session.of_arrays(source["y"], source["x"], order,
                                               source["threads"], progress)
            error = session.error
            if error is None and session.digest != source["digest"]:
                raise changed
        if error is not None or _bits(session.coefficients) != _bits(figures["coefficients"]):
            raise changed
        return session

    def __getstate__(self):
        # Everything of the Python side, whoever added it, but the session,
        # which is made again where a write needs it.
        session = self.__dict__.get("_native")
        if session is not None:
            self._figures()
            self.__dict__["_code"] = session.code()
            # As the session knows them from the fit's own reading.
            source = self._source
            if source is not None and "stamps" not in source and "digest" not in source:
                source["stamps" if "paths" in source else "digest"] = (
                    session.stamps if "paths" in source else session.digest)
        state = self.__dict__.copy()
        state.pop("_native", None)
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)

    def __copy__(self):
        # A shallow copy shares the session, as it shares the arrays.
        copied = type(self).__new__(type(self))
        copied.__dict__.update(self.__dict__)
        return copied

    def __repr__(self):
        return "<zanfo.Fit nc=%d order=%d points=%d rms=%.6g>" % (
            self.nc, self.order, self.points, self.rms)


def _bits(values):
    return np.asarray(values, dtype=np.float64).view(np.int64).tolist()


def _fresh(value):
    # Each reading its own copy, as the session gives one: the caller may change it.
    if isinstance(value, np.ndarray):
        return value.copy()
    if isinstance(value, list):
        return list(value)
    return value


def _figure(name, text):
    def figure(self):
        session = self.__dict__.get("_native")
        if session is not None:
            return getattr(session, name)
        return _fresh(self._figures()[name])
    return property(figure, doc=text)


# Each figure of a fit is an attribute, from the module's one list of them.
for _name, _text in _zanfo.Session.fields:
    setattr(Fit, _name, _figure(_name, _text))
del _name, _text
