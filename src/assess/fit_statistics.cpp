#include "assess/fit_statistics.hpp"

#include <cmath>

namespace zanfo {

fit_statistics_result fit_statistics(const comparison_sums& sums, std::int64_t points, int terms) {
    fit_statistics_result result;
    fit_stats& s = result.stats;
    s.Ymin = sums.Ymin;
    s.Ymax = sums.Ymax;
    if (s.Ymin >= s.Ymax || !(sums.Y_squares > 0.0)) {
        result.status = stats_status::singular;
        return result;
    }
    const auto N = static_cast<double>(points);
    s.bias = sums.bias / N;
    s.rms = std::sqrt(sums.residual_squares / N);
    s.Yrms = std::sqrt(sums.Y_squares / N);
    if (s.rms > 0.0) s.Fvalue = static_cast<double>(points - terms) * s.Yrms / s.rms;
    // Squares of large residuals or data overflow; such a summary would
    // read like a result and is refused instead.
    if (!std::isfinite(s.rms) || !std::isfinite(s.bias) || !std::isfinite(s.Fvalue))
        result.status = stats_status::not_finite;
    return result;
}

} // namespace zanfo
