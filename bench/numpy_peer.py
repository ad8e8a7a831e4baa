#!/usr/bin/env python3
"""The same fit as zanfo, written as a numpy user would write it.

    numpy_peer.py DATAFILE NC NO

Reads the columns Y, X1.. with np.loadtxt (blank or comma separated), builds
the design matrix of every term X1^j X2^k X3^l X4^m with j+k+l+m <= NO in
zanfo's term order, solves with np.linalg.lstsq and writes ZANFO.OUT
("Ydata,Yfit" and one "%G,%G" line per observation) into the current
directory. Prints the line count and the rms and bias of the fit.
"""
import sys

import numpy as np


def exponents(variables, order):
    def rest(v, left):
        if v == variables:
            yield ()
            return
        top = left if v < variables else 0
        for e in range(top + 1):
            for tail in rest(v + 1, left - e):
                yield (e,) + tail
    return list(rest(0, order))


def main():
    path, nc, no = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, "rb") as f:
        comma = b"," in f.readline()
    data = np.loadtxt(path, delimiter="," if comma else None, usecols=range(nc), ndmin=2)
    y = data[:, 0]
    x = data[:, 1:]
    del data
    variables = nc - 1

    # Power columns once per variable, then one product per term.
    powers = [[np.ones_like(y)] for _ in range(variables)]
    for v in range(variables):
        for _ in range(no):
            powers[v].append(powers[v][-1] * x[:, v])
    terms = exponents(variables, no)
    design = np.empty((y.size, len(terms)))
    for n, tup in enumerate(terms):
        column = powers[0][tup[0]].copy()
        for v in range(1, variables):
            if tup[v]:
                column *= powers[v][tup[v]]
        design[:, n] = column
    del powers

    coef, *_ = np.linalg.lstsq(design, y, rcond=None)
    fit = design @ coef
    del design

    pairs = np.column_stack((y, fit))
    step = 100000
    with open("ZANFO.OUT", "w") as out:
        out.write("Ydata,Yfit\n")
        for start in range(0, pairs.shape[0], step):
            block = pairs[start:start + step]
            out.write(("%G,%G\n" * block.shape[0]) % tuple(block.ravel()))
    d = fit - y
    print(f"{y.size} lines rms={np.sqrt(np.mean(d * d)):G} bias={np.mean(d):G}")


if __name__ == "__main__":
    main()
