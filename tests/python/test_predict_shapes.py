# Fit.predict in the shapes numpy's polynomial evaluation takes and gives: a
# number, a point, rows of points, a grid of them. It took (n,) or (n, k)
# alone, so that predict(0.5) raised and predict([0.5, 1.0]) of a fit in two
# variables was refused as two rows of one column.
import numpy as np
import pytest

import zanfo


def fit_of(variables):
    rng = np.random.default_rng(variables)
    x = rng.uniform(-2.0, 2.0, size=(400, variables))
    y = 1.5 + x.sum(axis=1) - 0.3 * (x ** 2).sum(axis=1) + rng.normal(0.0, 0.01, size=400)
    return zanfo.fit_arrays(y, x if variables > 1 else x[:, 0], 2)


def rows_of(x, variables):
    """The points of x, one row each, as predict has always taken them."""
    x = np.asarray(x, dtype=np.float64)
    return x.reshape(-1, variables) if variables > 1 else x.reshape(-1)


grid = np.stack(np.meshgrid(np.linspace(-1.0, 1.0, 5), np.linspace(0.0, 2.0, 3)), axis=-1)

# (variables, x, shape of the result); () is one numpy.float64.
CASES = [
    (1, 0.5, ()),
    (1, np.float32(0.25), ()),
    (1, 2, ()),
    (1, [0.5], (1,)),
    (1, [0.5, 1.0, 1.5], (3,)),
    (1, np.linspace(0.0, 1.0, 12).reshape(3, 4), (3, 4)),
    (1, np.linspace(0.0, 1.0, 24).reshape(2, 3, 4), (2, 3, 4)),
    (1, np.zeros((0,)), (0,)),
    # The last axis of length 1 is that of the one variable, as fit_arrays
    # takes x of shape (n, 1).
    (1, np.linspace(0.0, 1.0, 6).reshape(6, 1), (6,)),
    (2, [0.5, 1.0], ()),
    (2, [[0.5, 1.0], [1.5, -1.0], [0.0, 0.0]], (3,)),
    (2, grid, (3, 5)),
    (2, grid[:, ::2], (3, 3)),  # not contiguous
    (2, np.zeros((0, 2)), (0,)),
    (3, np.array([0.1, 0.2, 0.3]), ()),
    (3, np.linspace(-1.0, 1.0, 2 * 4 * 3).reshape(2, 4, 3), (2, 4)),
    (4, np.ones((5, 4), dtype=np.int32), (5,)),
]


@pytest.mark.parametrize("variables,x,shape", CASES)
def test_predict_gives_the_shape_numpy_gives(variables, x, shape):
    f = fit_of(variables)
    got = f.predict(x)
    if shape == ():
        assert isinstance(got, np.float64), type(got)
    else:
        assert isinstance(got, np.ndarray) and got.shape == shape, np.shape(got)
    expected = f.predict(rows_of(x, variables)) if np.size(x) != 1 else None
    if expected is not None:
        assert np.asarray(got).ravel().tolist() == expected.tolist()
    elif variables == 1:
        assert got == f.predict(np.array([float(np.asarray(x).ravel()[0])]))[0]
    else:
        assert got == f.predict(np.asarray(x, dtype=np.float64).reshape(1, -1))[0]


@pytest.mark.parametrize("x", [0.5, [0.5, 1.0, 2.0], np.linspace(0.0, 1.0, 12).reshape(3, 4)])
def test_one_variable_keeps_the_shape_of_numpy_polyval(x):
    f = fit_of(1)
    assert np.shape(f.predict(x)) == np.shape(np.polynomial.polynomial.polyval(x, [1.0, 2.0]))


@pytest.mark.parametrize("variables,x", [
    (2, 0.5),
    (2, [0.5, 1.0, 1.5]),
    (2, np.ones((4, 3))),
    (3, np.ones((4, 2))),
])
def test_a_last_axis_that_is_not_the_variables_is_refused(variables, x):
    with pytest.raises(ValueError, match="must have %d values in its last axis" % variables):
        fit_of(variables).predict(x)
