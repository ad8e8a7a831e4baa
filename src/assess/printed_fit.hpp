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

// One observation's printed sum against its fitted value. line 0: none.
struct printed_miss {
    std::int64_t line = 0;
    double Yfit = 0.0;
    double Yprinted = 0.0;
    double deviation = 0.0; // |Yprinted - Yfit|
};

// The worst observation found so far: the largest deviation among those
// beyond 1e-5 of their fitted value (line 0: none), and the largest of all,
// which a fit far closer to its data than six digits still shows.
struct printed_deviation {
    std::int64_t line = 0;
    double Yfit = 0.0;
    double Yprinted = 0.0;
    double deviation = 0.0; // |Yprinted - Yfit|
    printed_miss largest;
};

// Whether any observation may still need its printed sum, given a partial
// sum of the squared residuals of the pass (a stretch's own running sum will
// do): it never exceeds the whole sum, so the rms it implies is never larger
// than the final one.
inline bool printed_check_open(const printed_fit& p, double residual_squares) {
    return residual_squares < p.settled_squares;
}

// Whether one observation needs its printed sum: only where the bound
// cannot rule a finding out, against 1e-5 of its fitted value or against
// the largest deviation so far.
inline bool needs_printed_sum(const printed_fit& p, double Yfit, double residual_squares,
                              const printed_deviation& worst) {
    return printed_check_open(p, residual_squares) &&
           (p.bound > 1e-5 * std::fabs(Yfit) || p.bound > worst.largest.deviation);
}

// Takes one observation's printed sum into the worst so far.
inline void note_printed(double Yfit, double Yprinted, std::int64_t line,
                         printed_deviation& worst) {
    const double deviation = std::fabs(Yprinted - Yfit);
    if (deviation > worst.largest.deviation) worst.largest = {line, Yfit, Yprinted, deviation};
    if (deviation > 1e-5 * std::fabs(Yfit) && deviation > worst.deviation) {
        const printed_miss largest = worst.largest;
        worst = {line, Yfit, Yprinted, deviation, largest};
    }
}

// One observation, its printed sum evaluated when it is needed.
void check_printed(const printed_fit& p, const std::array<double, 4>& X, double Yfit,
                   double residual_squares, std::int64_t line, printed_deviation& worst);

// The worst of two stretches, the earlier one given first: on equal
// deviations the earlier line stays.
inline void combine(printed_deviation& earlier, const printed_deviation& later) {
    const printed_miss largest =
        later.largest.deviation > earlier.largest.deviation ? later.largest : earlier.largest;
    if (later.deviation > earlier.deviation) earlier = later;
    earlier.largest = largest;
}

// A stretch's lines counted from the start of the ones before it.
inline void shift_lines(printed_deviation& worst, std::int64_t lines_before) {
    if (worst.line != 0) worst.line += lines_before;
    if (worst.largest.line != 0) worst.largest.line += lines_before;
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

// A fit that reproduces its data far more closely than its printed
// coefficients reproduce it: the largest deviation exceeds ten times the rms
// error, and the rms error is more than the rounding of a fit that passes
// through its data. That rounding grows with the condition number of the
// terms (the square root of the normal matrix's, condition_estimate) and
// with the sums of the points (as their square root, as rounding errors
// of many terms add up); an exact fit of two million points of three
// decimals at order 3 reaches 1/200 of 100 times 1.1e-16 times both and the
// values. Only an rms error beyond it is the fit's own accuracy, which the
// code file then fails to carry.
inline bool code_falls_short(const printed_deviation& worst, double rms, double value_magnitude,
                             double condition_estimate, std::int64_t points) {
    const double terms_condition = std::sqrt(std::fmax(condition_estimate, 1.0));
    const double rounding = 100.0 * 0x1p-53 * terms_condition *
                            std::sqrt(static_cast<double>(points)) * value_magnitude;
    return worst.largest.line != 0 && worst.largest.deviation > 10.0 * rms && rms > rounding &&
           std::isfinite(rms);
}

} // namespace zanfo
