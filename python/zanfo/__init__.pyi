# The types of the package zanfo, for editors and type checkers; help(zanfo)
# is the reference. tests/python/test_stubs.py holds this file to the module.
import os
from typing import Callable, Literal, NamedTuple, Sequence, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
# An int or a numpy integer, never a bool.
_Int = Union[int, np.integer]

__version__: str
__all__: list[str]

class FitError(Exception):
    message: str
    reason: str
    findings: list[Finding]
    def __init__(self, message: str, reason: str = ..., findings: Sequence[Finding] = ...) -> None: ...

class FitWarning(UserWarning):
    text: str
    kind: str
    def __init__(self, text: str, kind: str = ...) -> None: ...

class Finding(NamedTuple):
    kind: str
    text: str
    line: int

class Prediction(NamedTuple):
    fit: npt.NDArray[np.float64]
    lower: npt.NDArray[np.float64]
    upper: npt.NDArray[np.float64]

class Summary:
    text: str
    def __init__(self, text: str) -> None: ...
    def as_text(self) -> str: ...

class Fit:
    findings: list[Finding]
    # The statistics of least squares, by statsmodels' names; NaN where the
    # condition of the normal equations leaves them in doubt.
    nobs: float
    df_resid: float
    df_model: float
    scale: float
    rsquared: float
    rsquared_adj: float
    fvalue: float
    f_pvalue: float
    normalized_cov_params: npt.NDArray[np.float64]
    bse: npt.NDArray[np.float64]
    tvalues: npt.NDArray[np.float64]
    pvalues: npt.NDArray[np.float64]
    @property
    def nc(self) -> int: ...
    @property
    def order(self) -> int: ...
    @property
    def term_count(self) -> int: ...
    @property
    def coefficients(self) -> npt.NDArray[np.float64]: ...
    @property
    def terms(self) -> list[tuple[int, ...]]: ...
    @property
    def lines(self) -> int: ...
    @property
    def points(self) -> int: ...
    @property
    def rms(self) -> float: ...
    @property
    def bias(self) -> float: ...
    @property
    def f_value(self) -> float: ...
    @property
    def t_factor(self) -> float: ...
    @property
    def band_half_width(self) -> float: ...
    @property
    def condition(self) -> float: ...
    @property
    def y_min(self) -> float: ...
    @property
    def y_max(self) -> float: ...
    @property
    def ssr(self) -> float: ...
    @property
    def centered_tss(self) -> float: ...
    @property
    def fittedvalues(self) -> npt.NDArray[np.float64]: ...
    @property
    def resid(self) -> npt.NDArray[np.float64]: ...
    def cov_params(self) -> npt.NDArray[np.float64]: ...
    def conf_int(self, alpha: float = ...) -> npt.NDArray[np.float64]: ...
    def summary(self, alpha: float = ...) -> Summary: ...
    # The fitted values; with an interval, a Prediction of them and its ends.
    def predict(self, x: npt.ArrayLike, interval: Literal["confidence", "prediction"] | None = ...,
                alpha: float = ...) -> Union[npt.NDArray[np.float64], Prediction]: ...
    def code(self) -> str: ...
    def write(self, folder: _Path = ..., progress: _Progress | None = ...) -> None: ...

# Told (done, total) in bytes or rows of the readings, about every 10 ms.
_Progress = Callable[[int, int], object]

def fit(path: Union[_Path, Sequence[_Path]], nc: _Int, order: _Int,
        threads: _Int | None = ..., progress: _Progress | None = ...,
        long_lines: Literal["error", "cut"] = ...) -> Fit: ...
def fit_arrays(y: npt.ArrayLike, x: npt.ArrayLike, order: _Int,
               threads: _Int | None = ..., progress: _Progress | None = ...) -> Fit: ...
