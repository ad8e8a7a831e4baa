"""zanfo - fit a polynomial in up to four variables to columns of measured data

SYNOPSIS
    import zanfo
    f = zanfo.fit(path, nc, order, threads=None)
    f = zanfo.fit_arrays(y, x, order, threads=None)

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
    read. The file is read twice and never held in memory. path is what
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
    for predict() and write(): do not change them while it may. Arrays and a file whose values are written with 17
    significant digits give the same bits.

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

    order and nc are integers (int or a numpy integer; a float, a string
    or a bool raises TypeError). threads is the number of threads the
    passes use, 1 to 256; None, -1 or 0 take ZANFO_THREADS from the
    environment, or else every CPU the process may run on. The results are
    the same for any number. The GIL is released while a fit, a write or
    a prediction runs.

EXAMPLE
    >>> f = zanfo.fit("examples/calibration.dat", 2, 2)
    >>> print(f.rms, f.coefficients)

SEE ALSO
    zanfo(1), zanfo-plot(1)
"""

import collections
import decimal
import glob
import numbers
import operator
import os
import warnings

import numpy as np

from . import _zanfo

__version__ = _zanfo.version

__all__ = ["fit", "fit_arrays", "Fit", "FitError", "FitWarning", "Finding"]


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


class FitWarning(UserWarning):
    """A finding on the data or the fit, one line of the program's standard
    error (the text after "zanfo: "); kind tells what it is about."""

    def __init__(self, text, kind=""):
        super().__init__(text)
        self.text = text
        self.kind = kind


Finding = collections.namedtuple("Finding", ["kind", "text", "line"])
Finding.__doc__ = """One finding: kind is one of "build", "threads", "data",
"solver", "condition", "statistics", "values", "printed", "files" (a result file written in place); text is
what the program writes on standard error after "zanfo: ", without its line
end; line is the line of the data (the row of arrays) it is about, 0 when it
is about none."""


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


def _finish(session):
    findings = [Finding(kind, text, line) for kind, text, line in session.findings]
    error = session.error
    _warn(findings)
    if error is not None:
        message, reason = error
        if not reason and message in _EXPLAINED_BY:
            reason = "\n".join(f.text for f in findings if f.kind == _EXPLAINED_BY[message])
        _raise(message, reason, findings)
    return Fit(session, findings)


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


def fit(path, nc, order, threads=None):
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
    """
    nc, order, threads = _int_arg("nc", nc), _int_arg("order", order), _threads(threads)
    return _finish(_zanfo.Session.of_files(_paths(path), nc, order, threads))


def fit_arrays(y, x, order, threads=None):
    """Fits Y = f(X) of total order `order` to arrays in memory: y of shape
    (n,), x of shape (n,) or (n, k) with k variables, 1 to 4.

    Each row is taken as a line of a data file would be, in row order; a
    value that is NaN or infinite ends the fit at its row with FitError
    ("value not finite on row N", rows counted from 1 like the lines of a
    file). Otherwise as fit().
    """
    order, threads = _int_arg("order", order), _threads(threads)
    session = _zanfo.Session.of_arrays(_real_array("y", y), _real_array("x", x), order, threads)
    return _finish(session)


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
    findings      list of Finding: what the program says on standard error
                  of the data and the fit, in its order
    """

    def __init__(self, session, findings):
        self._session = session
        self.findings = findings

    def predict(self, x):
        """The fitted values at x (shape (n,) or (n, k), one column per
        variable), computed as the program computes them for ZANFO.OUT."""
        return self._session.predict(_real_array("x", x))

    def code(self):
        """The text of ZANFO.COD: a C routine powi, the fit as a C function Y
        and as a FORTRAN function Y, coefficients to six digits."""
        return self._session.code()

    def write(self, folder="."):
        """Writes ZANFO.OUT, ZANFO.COD and ZANFO.PLT into folder, as the
        program writes them, each replacing a file of its name only once it
        is complete. ZANFO.OUT is made by reading the points again: a data
        file that changed since the fit raises FitError ("data file changed
        during the run"), and so does a file that cannot be written."""
        error = self._session.write(folder)
        if error is not None:
            _raise(error[0], error[1])

    def __repr__(self):
        return "<zanfo.Fit nc=%d order=%d points=%d rms=%.6g>" % (
            self.nc, self.order, self.points, self.rms)


def _figure(name, text):
    return property(lambda self: getattr(self._session, name), doc=text)


# Each figure of a fit is an attribute, from the module's one list of them.
for _name, _text in _zanfo.Session.fields:
    setattr(Fit, _name, _figure(_name, _text))
del _name, _text
