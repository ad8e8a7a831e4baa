"""The calibration example from Python: the fit of the zanfo program, to the
bit, with its figures in full precision, then the same fit of arrays in
memory, its fitted values and its statistics; the advice the program gives on
a fit of the reactor example, and the fit it advises; and the program's three
files, written into the current folder.

Run it with the Python the module is installed for: Debian's /usr/bin/python3
after cmake --install or the Debian package, or the one pip installed it with.
"""
import os
import warnings

import numpy as np

import zanfo

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, "calibration.dat")

# Resistance against temperature, order 2: Y = C1 + C2*X + C3*X*X.
f = zanfo.fit(data, 2, 2)
print("rms %.6g, bias %.6g, F-value %.6g" % (f.rms, f.bias, f.f_value))
for c, powers in zip(f.coefficients, f.terms):
    print("  %+.17g * X^%d" % (c, powers[0]))
print("95%% band: +/- %.6g (t = %.4f); condition estimate %.3g"
      % (f.band_half_width, f.t_factor, f.condition))

# The same points as arrays: the rows of the file that the fit read, in order.
rows = []
with open(data) as text:
    for line in text:
        if line.startswith("$"):
            break
        if not line.startswith("*"):
            rows.append([float(v) for v in line.split()])
y, x = np.array(rows).T
g = zanfo.fit_arrays(y, x, 2)
print("same coefficients from arrays:", np.array_equal(f.coefficients, g.coefficients))
print("at 25 degrees C: %.6f ohm" % g.predict(np.array([25.0]))[0])

# The statistics of least squares, by statsmodels' names, from the fit's own sums.
print(f.summary())
fit, lower, upper = g.predict(np.array([25.0]), interval="prediction")
print("a new reading at 25 degrees C: %.4f to %.4f ohm (95%%)" % (lower[0], upper[0]))

# Advice that the program gives on standard error comes as warnings: order 4
# is more than a 5 x 5 design of temperatures and times can carry with
# its columns as they are.
reactor = np.loadtxt(os.path.join(here, "reactor.csv"), delimiter=",", comments=["*", "$"])
y, x = reactor[:, 0], reactor[:, 1:]
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always", zanfo.FitWarning)
    r = zanfo.fit_arrays(y, x, 4)
for w in caught:
    print("warning:", w.message)
# The fit it advises, centred and scaled: the same fitted values, no warning.
centred = zanfo.fit_arrays(y, (x - [80.0, 30.0]) / 20.0, 4)
print("centred and scaled: rms %.6g as before %.6g, %d findings"
      % (centred.rms, r.rms, len(centred.findings)))

# ZANFO.OUT, ZANFO.COD and ZANFO.PLT, as the program writes them, and the
# formula of the C function in ZANFO.COD.
f.write(".")
with open("ZANFO.COD") as code:
    print(next(line for line in code if line.startswith("  y=")).strip())
