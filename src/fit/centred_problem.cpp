#include "fit/centred_problem.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "fit/term_layout.hpp"

namespace zanfo {
namespace {

// The products of T with the sums lose what long double cannot hold, far
// below the double rounding that the sums carry already.
using wide = long double;

wide binomial(int n, int k) {
    wide c = 1;
    for (int i = 1; i <= k; ++i) c = c * static_cast<wide>(n - k + i) / static_cast<wide>(i);
    return c;
}

wide power(wide x, int e) {
    wide p = 1;
    for (int i = 0; i < e; ++i) p *= x;
    return p;
}

} // namespace

centred_problem centre_problem(std::span<const double> normal_matrix, int Nc, int No,
                               const centring& c, std::int64_t points) {
    const std::vector<exponent_tuple> layout = term_layout(Nc, No);
    const std::size_t n = layout.size();
    const auto vars = static_cast<std::size_t>(Nc - 1);
    centred_problem p;
    p.terms = static_cast<int>(n);
    p.map.assign(n * n, 0);
    // Term i of X' is the product over the variables of ((X - m) / h)^e,
    // each power a binomial sum of the powers of X up to e.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            wide t = 1;
            for (std::size_t v = 0; v < vars && t != 0; ++v) {
                const int ei = layout[i][v];
                const int ej = layout[j][v];
                if (ej > ei) {
                    t = 0;
                    break;
                }
                const bool centred = c.half_width[v] > 0.0 && std::isfinite(c.half_width[v]);
                const wide m = centred ? static_cast<wide>(c.centre[v]) : 0;
                const wide h = centred ? static_cast<wide>(c.half_width[v]) : 1;
                if (!centred && ej != ei)
                    t = 0;
                else
                    t *= binomial(ei, ej) * power(-m, ei - ej) / power(h, ei);
            }
            p.map[i * n + j] = t;
        }
    }
    const auto G = [&](std::size_t r, std::size_t q) {
        return static_cast<wide>(normal_matrix[r * n + q]);
    };
    // T G, then (T G) T^T; T is lower triangular.
    std::vector<wide> TG(n * n, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t q = 0; q < n; ++q) {
            wide s = 0;
            for (std::size_t k = 0; k <= i; ++k) s += p.map[i * n + k] * G(k, q);
            TG[i * n + q] = s;
        }
    std::vector<wide> centred(n * n, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            wide s = 0;
            for (std::size_t l = 0; l <= j; ++l) s += TG[i * n + l] * p.map[j * n + l];
            centred[i * n + j] = s;
            centred[j * n + i] = s;
        }
    p.matrix.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n * n; ++i) p.matrix[i] = static_cast<double>(centred[i]);

    // Each sum is of points products of term values, every one rounded, and
    // so are the term values themselves: the error of sum (k, l) is within
    // gamma sqrt(G_kk G_ll), which T carries into element (i, j) of the
    // equilibrated centred matrix as gamma a_i a_j, a_i = S_i / sqrt(G'_ii)
    // with S_i = sum over k of |T_ik| sqrt(G_kk). The G'_ii computed carry
    // that error too; a bound that comes out small shows them right to
    // within it, and with their true size at most points (a term of X'
    // lies in [-1, 1]) the magnification is at least S_i^2 / points.
    constexpr wide infinite = std::numeric_limits<wide>::infinity();
    wide least = 0;
    wide squares = 0;
    const wide N = static_cast<wide>(points > 0 ? points : 1);
    for (std::size_t i = 0; i < n; ++i) {
        wide S = 0;
        for (std::size_t k = 0; k <= i; ++k) S += std::fabs(p.map[i * n + k]) * std::sqrt(G(k, k));
        const wide d = centred[i * n + i];
        least = std::fmax(least, S * S / N);
        squares += d > 0 ? S * S / d : infinite;
    }
    const double gamma = (static_cast<double>(points) + 2.0 * No + 4.0) * unit_roundoff;
    p.gamma = gamma;
    p.raw_scale.assign(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) p.raw_scale[k] = std::sqrt(normal_matrix[k * n + k]);
    p.magnification = std::isfinite(static_cast<double>(least))
                          ? static_cast<double>(least)
                          : std::numeric_limits<double>::infinity();
    p.noise = std::isfinite(static_cast<double>(squares)) ? gamma * static_cast<double>(squares)
                                                          : std::numeric_limits<double>::infinity();
    p.condition = estimate_condition(p.matrix, p.terms);
    return p;
}

bool is_beyond_the_sums(const centred_problem& p) {
    return !(p.magnification * unit_roundoff < 1.0);
}

bool is_condition_known(const centred_problem& p) {
    return p.condition.breakdown < 0 && std::isfinite(p.condition.estimate) &&
           p.noise * p.condition.estimate <= 0.01;
}

term_relation find_relation(const centred_problem& p, double tolerance) {
    term_relation relation;
    const auto n = static_cast<std::size_t>(p.terms);
    std::vector<wide> scale(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto d = static_cast<wide>(p.matrix[i * n + i]);
        if (!(d > 0) || !std::isfinite(static_cast<double>(d))) return relation;
        scale[i] = 1 / std::sqrt(d);
    }
    const auto A = [&](std::size_t i, std::size_t j) {
        return static_cast<wide>(p.matrix[i * n + j]) * scale[i] * scale[j];
    };
    std::vector<wide> L(n * n, 0);
    for (std::size_t j = 0; j < n; ++j) {
        // Row j of the factor: L_jk for k < j from the columns before it;
        // its pivot is 1 - R^2 of term j against the terms before it.
        for (std::size_t k = 0; k < j; ++k) {
            wide s = A(j, k);
            for (std::size_t m = 0; m < k; ++m) s -= L[j * n + m] * L[k * n + m];
            L[j * n + k] = s / L[k * n + k];
        }
        wide pivot = A(j, j);
        for (std::size_t k = 0; k < j; ++k) pivot -= L[j * n + k] * L[j * n + k];
        if (pivot > static_cast<wide>(tolerance)) {
            L[j * n + j] = std::sqrt(pivot);
            continue;
        }
        // Term j is the combination beta of the terms before it: L' beta = y
        // with L y = (row j of the factor) already, so only the back
        // substitution is left.
        std::vector<wide> beta(j);
        for (std::size_t k = j; k-- > 0;) {
            wide s = L[j * n + k];
            for (std::size_t m = k + 1; m < j; ++m) s -= L[m * n + k] * beta[m];
            beta[k] = s / L[k * n + k];
        }
        // Back to the terms of X: sum over k of r_k t'_k = 0, t' = T t.
        std::vector<wide> centred(j + 1);
        centred[j] = scale[j];
        for (std::size_t k = 0; k < j; ++k) centred[k] = -beta[k] * scale[k];
        std::vector<wide> raw(n, 0);
        for (std::size_t k = 0; k <= j; ++k)
            for (std::size_t l = 0; l <= k; ++l) raw[l] += p.map[k * n + l] * centred[k];
        // The pivot is raw' G raw, which the rounding of the sums moves by
        // up to gamma (sum of |raw_l| sqrt(G_ll))^2: a relation is one where
        // that leaves it within ten times the tolerance.
        wide spread = 0;
        for (std::size_t l = 0; l < n; ++l)
            spread += std::fabs(raw[l]) * static_cast<wide>(p.raw_scale[l]);
        const wide uncertain = static_cast<wide>(p.gamma) * spread * spread;
        if (!(pivot + uncertain <= static_cast<wide>(10 * tolerance))) return relation;
        const wide lead = raw[j];
        if (!(lead != 0) || !std::isfinite(static_cast<double>(lead))) return relation;
        relation.term = static_cast<int>(j);
        relation.residual = static_cast<double>(pivot > 0 ? pivot : 0);
        relation.raw.assign(n, 0.0);
        for (std::size_t l = 0; l < n; ++l) relation.raw[l] = static_cast<double>(raw[l] / lead);
        return relation;
    }
    return relation;
}

} // namespace zanfo
