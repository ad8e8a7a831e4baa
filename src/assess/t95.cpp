#include "assess/t95.hpp"

namespace zanfo {

namespace {

// Below two degrees of freedom the rational fit is meaningless, so the exact
// one-degree point stands in; past 120 the normal point is close enough.
constexpr std::int64_t smallest_fitted_df = 2;
constexpr std::int64_t largest_fitted_df = 120;
constexpr double one_df_point = 12.706;
constexpr double normal_point = 1.96;

} // namespace

double t95(std::int64_t df) {
    if (df < smallest_fitted_df) {
        return one_df_point;
    }
    if (df > largest_fitted_df) {
        return normal_point;
    }
    const double x = 1.0 / static_cast<double>(df);
    const double numerator = (0.875174 * x + 0.0938404) * x + normal_point;
    const double denominator = (0.392067 * x - 1.16155) * x + 1;
    return numerator / denominator;
}

} // namespace zanfo
