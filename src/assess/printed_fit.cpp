#include "assess/printed_fit.hpp"

#include <cstdlib>
#include <limits>

#include "base/format_number.hpp"
#include "fit/basis.hpp"
#include "fit/term_layout.hpp"

namespace zanfo {

printed_fit make_printed_fit(int Nc, int No, std::span<const double> coef,
                             const data_ranges& ranges, std::int64_t points) {
    constexpr double infinite = std::numeric_limits<double>::infinity();
    constexpr double u = 0x1p-53;
    printed_fit p{Nc, No, std::vector<double>(coef.size(), 0.0), 0.0, 0.0};
    char text[number_text_size];
    for (std::size_t n = 0; n < coef.size(); ++n) {
        format_number(coef[n], text);
        p.coef[n] = std::strtod(text, nullptr);
    }

    // |printed sum - fit| <= sum of |c' - c| * T plus the rounding of both
    // sums, each within gamma * sum of |c| * T, where T bounds the term's
    // magnitude on the data and gamma covers the products of a term (at
    // most No + 4) and the additions (one per term), with room to spare.
    const std::vector<exponent_tuple> layout = term_layout(Nc, No);
    std::array<double, 4> M{};
    for (std::size_t v = 0; v < 4; ++v) M[v] = largest_magnitude(ranges, v);
    const double gamma =
        2.0 * static_cast<double>(coef.size() + static_cast<std::size_t>(No) + 8) * u;
    double bound = 0.0;
    for (std::size_t n = 0; n < coef.size(); ++n) {
        const double c = coef[n];
        const double printed = p.coef[n];
        if (c == 0.0 && printed == 0.0) continue;
        double T = 1.0;
        for (std::size_t v = 0; v + 1 < static_cast<std::size_t>(Nc); ++v)
            for (int e = 0; e < layout[n][v]; ++e) T *= M[v];
        T *= 1.0 + 4.0 * static_cast<double>(No + 1) * u; // its own roundings
        bound += (std::fabs(printed - c) + gamma * (std::fabs(c) + std::fabs(printed))) * T;
    }
    // The last roundings, of the bound itself and of the tests against it,
    // and underflowing terms.
    bound = bound * (1.0 + 1e-6) + 1e-300;
    p.bound = std::isfinite(bound) ? bound : infinite;
    const double settled = 100.0 * static_cast<double>(points) * p.bound * p.bound;
    p.settled_squares = std::isfinite(settled) ? settled : infinite;
    return p;
}

void check_printed(const printed_fit& p, const std::array<double, 4>& X, double Yfit,
                   double residual_squares, std::int64_t line, printed_deviation& worst) {
    if (needs_printed_sum(p, Yfit, residual_squares, worst))
        note_printed(Yfit, eval_fit(X, p.coef, p.Nc, p.No), line, worst);
}

} // namespace zanfo
