"""How far the normal sums of a fit are from the exact sums, for one pass
over the lines and for the sums of parts joined in part order: the worst
error of any sum, relative to the sum of its terms' magnitudes. Exact sums
are Python fractions of the same data and terms.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/cluster_rounding.py
"""
import sys
from fractions import Fraction

import numpy as np

import zanfo
from zanfo import _zanfo

_TO_END = 2 ** 64 - 1


def _data(folder, seed, nc, lines):
    rng = np.random.default_rng(seed)
    x = rng.uniform(-2.385, 4.5, (lines, nc - 1))
    y = 1.0 + x.sum(axis=1) - 0.125 * (x ** 2).sum(axis=1) + rng.normal(0, 0.01, lines)
    rows = np.column_stack([y, x])
    path = folder / ("rounding-%d-%d.dat" % (seed, nc))
    text = "".join(" ".join("%.9g" % v for v in r) + "\n" for r in rows)
    path.write_text(text)
    # What the lines read as: the shortest text of each double is read back to it.
    return path, np.array([[float("%.9g" % v) for v in r] for r in rows])


def _exact(rows, powers):
    """The lower triangle and the right-hand side, exactly."""
    n = len(powers)
    triangle = [Fraction(0)] * (n * (n + 1) // 2)
    magnitude = [Fraction(0)] * len(triangle)
    rhs = [Fraction(0)] * n
    rhs_magnitude = [Fraction(0)] * n
    for r in rows:
        y = Fraction(r[0])
        xs = [Fraction(v) for v in r[1:]]
        terms = []
        for p in powers:
            t = Fraction(1)
            for x, e in zip(xs, p):
                t *= x ** e
            terms.append(t)
        at = 0
        for a in range(n):
            for b in range(a + 1):
                v = terms[a] * terms[b]
                triangle[at] += v
                magnitude[at] += abs(v)
                at += 1
            rhs[a] += y * terms[a]
            rhs_magnitude[a] += abs(y * terms[a])
    return triangle + rhs, magnitude + rhs_magnitude


def _worst(sums, exact, magnitude):
    return max(float(abs(Fraction(s) - e) / m) for s, e, m in zip(sums, exact, magnitude) if m)


def errors_of(folder, seed, nc, order, parts, lines=2000):
    """The worst relative error of one pass and of parts joined."""
    path, rows = _data(folder, seed, nc, lines)
    powers = zanfo.fit(str(path), nc, order).terms
    size = path.stat().st_size
    one = _zanfo.sums_figures(_zanfo.first_part(str(path), 0, _TO_END, None, nc, order, 1))
    joined = None
    for k in range(parts):
        end = _TO_END if k == parts - 1 else (k + 1) * size // parts
        part = _zanfo.first_part(str(path), k * size // parts, end, None, nc, order, 1)
        joined = part if joined is None else _zanfo.join_sums(joined, part)
    joined = _zanfo.sums_figures(joined)
    assert joined["points"] == one["points"] == lines
    exact, magnitude = _exact(rows, powers)
    return (_worst(one["triangle"] + one["rhs"], exact, magnitude),
            _worst(joined["triangle"] + joined["rhs"], exact, magnitude))


def main():
    import pathlib
    import tempfile
    folder = pathlib.Path(tempfile.mkdtemp())
    print("%-6s %-3s %-5s %-6s %-6s %-12s %-12s" % ("seed", "Nc", "No", "lines", "parts",
                                                    "one pass", "joined"))
    for seed, nc, order, parts, lines in [(1, 2, 3, 8, 2000), (2, 3, 3, 8, 2000),
                                          (3, 5, 2, 8, 2000), (4, 3, 4, 16, 2000),
                                          (5, 3, 3, 64, 4000)]:
        one, joined = errors_of(folder, seed, nc, order, parts, lines)
        print("%-6d %-3d %-5d %-6d %-6d %-12.3g %-12.3g" % (seed, nc, order, lines, parts, one,
                                                            joined))


if __name__ == "__main__":
    sys.exit(main())
