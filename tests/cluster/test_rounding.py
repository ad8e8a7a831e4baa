# The rounding of sums joined from parts against exact sums (fractions):
# no worse than the one pass's own, on small cases where the exact sums
# can be had. The figures docs/cluster.md gives come from this measure
# (bench/cluster_rounding.py prints them).
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench"))
from cluster_rounding import errors_of  # noqa: E402


@pytest.mark.parametrize("seed, nc, order, parts", [(1, 2, 3, 8), (2, 3, 3, 8), (3, 5, 2, 5),
                                                    (4, 3, 4, 16)])
def test_joined_sums_round_no_worse_than_one_pass(tmp_path, seed, nc, order, parts):
    one, joined = errors_of(tmp_path, seed, nc, order, parts, lines=1600)
    # Relative to the sum of the magnitudes of each sum's terms.
    assert joined <= one, (one, joined)
    assert joined < 1e-13
