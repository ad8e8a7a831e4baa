#pragma once
#include <cstdint>

namespace zanfo {

// What the comparison pass gathers, observation by observation in file order.
struct comparison_sums {
    double bias = 0.0;             // sum of Yfit - Y
    double residual_squares = 0.0; // sum of (Yfit - Y)^2
    double Y_squares = 0.0;        // sum of Y^2
    // Sum of (Y - Y_centre)^2 about the mean of the first pass's Y: with
    // the mean known before the pass, the spread of Y needs no difference
    // of two large sums, which would cancel for Y far from 0.
    double Y_centre = 0.0;
    double centred_squares = 0.0;
    double Ymin = 1e30;
    double Ymax = -1e30;
};

// An observation is added to the range, Y and then its fitted value, and
// to the sums. With <=, a later equal value takes the place of an
// earlier one, which shows when 0 and -0 meet; the order of the four
// comparisons is the program's, and so are the bits of every sum.
inline void add_to_range(double& Ymin, double& Ymax, double value) {
    if (value <= Ymin) Ymin = value;
    if (value >= Ymax) Ymax = value;
}
inline void add_to_sums(comparison_sums& s, double Y, double Yfit) {
    const double d = Yfit - Y;
    s.bias += d;
    s.residual_squares += d * d;
    s.Y_squares += Y * Y;
    const double e = Y - s.Y_centre;
    s.centred_squares += e * e;
}

struct fit_stats {
    double bias = 0.0;
    double rms = 0.0;
    double Fvalue = 0.0;
    double Ymin = 1e30;
    double Ymax = -1e30;
    double Yrms = 0.0;
};

enum class stats_status {
    ok,
    singular,   // every value equal, or a zero sum of squares of Y
    not_finite, // a square or a sum overflowed
};

struct fit_statistics_result {
    fit_stats stats;
    stats_status status = stats_status::ok;
};

// bias, rms and Yrms as means over the points, and the F-value with
// points - terms degrees of freedom, from the comparison pass's sums.
fit_statistics_result fit_statistics(const comparison_sums& sums, std::int64_t points, int terms);

} // namespace zanfo
