#pragma once
// Whether the six-digit coefficients of ZANFO.COD are the fit: the function
// they make, against the fitted value, on every observation of the second
// pass. Built as one test per observation and a combine step, so that
// stretches of the data can be checked apart and joined in file order.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/format_number.hpp"
#include "fit/data_ranges.hpp"

namespace zanfo {

struct printed_fit {
    int Nc = 0;
    int No = 0;
    std::vector<double> coef; // the values a compiler reads from the printed texts
    // No observation within the data's ranges can see the printed sum differ
    // from the fitted value by more than this (rounding of both sums
    // included); infinite when nothing smaller is known.
    double bound = 0.0;
    // A sum of squared residuals at or above this makes bound at most a
    // tenth of the rms error: 100 * points * bound^2.
    double settled_squares = 0.0;
};

// The printed coefficients and their bound, from the solved coefficients,
// the ranges of the first pass and the number of points.
printed_fit make_printed_fit(int Nc, int No, std::span<const double> coef,
                             const data_ranges& ranges, std::int64_t points);

// The worst observation found so far: the largest deviation among those
// beyond 1e-5 of their fitted value. line 0: none.
struct printed_deviation {
    std::int64_t line = 0;
    double Yfit = 0.0;
    double Yprinted = 0.0;
    double deviation = 0.0; // |Yprinted - Yfit|
};

// Whether any observation may still need its printed sum, given a partial
// sum of the squared residuals of the pass (a stretch's own running sum will
// do): it never exceeds the whole sum, so the rms it implies is never larger
// than the final one.
inline bool printed_check_open(const printed_fit& p, double residual_squares) {
    return residual_squares < p.settled_squares;
}

// Whether one observation needs its printed sum: only where the bound
// cannot rule a finding out.
inline bool needs_printed_sum(const printed_fit& p, double Yfit, double residual_squares) {
    return printed_check_open(p, residual_squares) && p.bound > 1e-5 * std::fabs(Yfit);
}

// Takes one observation's printed sum into the worst so far.
inline void note_printed(double Yfit, double Yprinted, std::int64_t line,
                         printed_deviation& worst) {
    const double deviation = std::fabs(Yprinted - Yfit);
    if (deviation > 1e-5 * std::fabs(Yfit) && deviation > worst.deviation)
        worst = {line, Yfit, Yprinted, deviation};
}

// One observation, its printed sum evaluated when it is needed.
void check_printed(const printed_fit& p, const std::array<double, 4>& X, double Yfit,
                   double residual_squares, std::int64_t line, printed_deviation& worst);

// The worst of two stretches, the earlier one given first: on equal
// deviations the earlier line stays.
inline void combine(printed_deviation& earlier, const printed_deviation& later) {
    if (later.deviation > earlier.deviation) earlier = later;
}

// The printed coefficients reproduce the fit unless some observation's
// printed sum is off by more than a tenth of the rms error, 1e-5 of its
// fitted value, and half a unit of the sixth digit of the largest value
// (value_magnitude), which the six digits of the values in ZANFO.OUT do
// not show: of an exact fit, whose rms error is rounding, only a deviation
// that the values show is a finding.
inline bool reproduces_fit(const printed_deviation& worst, double rms, double value_magnitude) {
    return !(worst.line != 0 && worst.deviation > 0.1 * rms &&
             worst.deviation > sixth_digit_unit(value_magnitude) / 2);
}

} // namespace zanfo
