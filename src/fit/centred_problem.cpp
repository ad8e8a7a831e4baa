#include "fit/centred_problem.hpp"

#include <algorithm>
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

// The term number of variable v alone to the given power.
std::size_t term_of(const std::vector<exponent_tuple>& layout, std::size_t v, int power) {
    for (std::size_t n = 0; n < layout.size(); ++n) {
        bool match = layout[n][v] == power;
        for (std::size_t w = 0; w < 4 && match; ++w)
            if (w != v && layout[n][w] != 0) match = false;
        if (match) return n;
    }
    return 0;
}

int degree_of(const exponent_tuple& t) {
    int d = 0;
    for (const int e : t) d += e;
    return d;
}

// Every variable off centre by the given part of its half-width, centred.
centring centring_of(const data_ranges& ranges, int Nc, double by) {
    centring c;
    for (std::size_t v = 0; v + 1 < static_cast<std::size_t>(Nc); ++v) {
        if (!is_off_centre(ranges, v, by)) continue;
        c.centre[v] = ranges.Xlo[v] / 2 + ranges.Xhi[v] / 2;
        c.half_width[v] = ranges.Xhi[v] / 2 - ranges.Xlo[v] / 2;
    }
    return c;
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

column_cause find_column_cause(std::span<const double> normal_matrix, int Nc, int No,
                               const data_ranges& ranges) {
    const auto vars = static_cast<std::size_t>(Nc - 1);
    for (std::size_t v = 0; v < vars; ++v)
        if (ranges.Xlo[v] == ranges.Xhi[v])
            return {column_cause_kind::constant, static_cast<int>(v), -1, 0.0, 0.0};
    if (No < 1 || vars < 2) return {};
    const std::vector<exponent_tuple> layout = term_layout(Nc, No);
    const std::size_t n = layout.size();
    const auto G = [&](std::size_t p, std::size_t q) {
        return static_cast<wide>(normal_matrix[p * n + q]);
    };
    // 1 - r^2 of the two columns, about 0 and about their means: the
    // correlations in long double, as the sums hold more digits than their
    // differences keep in a double.
    constexpr wide tolerance = 1e-9L;
    for (std::size_t u = 0; u < vars; ++u) {
        for (std::size_t v = u + 1; v < vars; ++v) {
            const std::size_t a = term_of(layout, u, 1);
            const std::size_t b = term_of(layout, v, 1);
            const wide Sxx = G(a, a), Syy = G(b, b), Sxy = G(a, b);
            const int first = static_cast<int>(u);
            const int second = static_cast<int>(v);
            if (Sxx > 0 && Syy > 0 && 1 - Sxy * Sxy / (Sxx * Syy) <= tolerance)
                return {column_cause_kind::proportional, first, second,
                        static_cast<double>(Sxy / Sxx), 0.0};
            const wide N = G(0, 0), Sx = G(0, a), Sy = G(0, b);
            const wide cxx = Sxx - Sx * Sx / N, cyy = Syy - Sy * Sy / N, cxy = Sxy - Sx * Sy / N;
            if (cxx > 0 && cyy > 0 && 1 - cxy * cxy / (cxx * cyy) <= tolerance) {
                const wide slope = cxy / cxx;
                return {column_cause_kind::on_a_line, first, second, static_cast<double>(slope),
                        static_cast<double>((Sy - slope * Sx) / N)};
            }
        }
    }
    return {};
}

bool is_off_centre(const data_ranges& ranges, std::size_t v, double by) {
    const double lo = ranges.Xlo[v];
    const double hi = ranges.Xhi[v];
    const double m = lo / 2 + hi / 2;
    const double h = hi / 2 - lo / 2;
    return h > 0.0 && std::isfinite(h) && std::fabs(m) >= by * h;
}

centred_view view_centred(std::span<const double> normal_matrix, int Nc, int No,
                          const data_ranges& ranges, std::int64_t points) {
    centred_view view;
    view.problem =
        centre_problem(normal_matrix, Nc, No, centring_of(ranges, Nc, off_centre_by), points);
    view.known = is_condition_known(view.problem);
    view.relation = find_relation(view.problem, relation_tolerance);
    bool far = false;
    for (std::size_t v = 0; v + 1 < static_cast<std::size_t>(Nc); ++v)
        far = far || is_off_centre(ranges, v, far_off_centre_by);
    view.beyond_sums =
        far && is_beyond_the_sums(centre_problem(
                   normal_matrix, Nc, No, centring_of(ranges, Nc, far_off_centre_by), points));
    return view;
}

relation_terms terms_of_relation(std::span<const double> normal_matrix, int Nc, int No,
                                 const term_relation& r) {
    relation_terms t;
    if (r.term < 0) return t;
    const std::vector<exponent_tuple> layout = term_layout(Nc, No);
    const std::size_t n = layout.size();
    const auto vars = static_cast<std::size_t>(Nc - 1);
    // A term's part: its coefficient times its size on the data.
    std::vector<double> part(n);
    double largest = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        part[k] = std::fabs(r.raw[k]) * std::sqrt(normal_matrix[k * n + k]);
        largest = std::fmax(largest, part[k]);
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (!(part[k] >= 1e-4 * largest)) continue;
        t.kept.push_back(k);
        for (std::size_t v = 0; v < vars; ++v)
            if (layout[k][v] > 0) t.involved[v] = true;
        t.degree = std::max(t.degree, degree_of(layout[k]));
    }
    const auto lone_variable = [&](std::size_t k) {
        for (std::size_t v = 0; v < vars; ++v)
            if (layout[k][v] == 1 && degree_of(layout[k]) == 1) return static_cast<int>(v);
        return -1;
    };
    t.subject = static_cast<std::size_t>(r.term);
    double subject_part = -1.0;
    for (const std::size_t k : t.kept)
        if (lone_variable(k) >= 0 && part[k] > subject_part) {
            t.subject = k;
            subject_part = part[k];
        }
    t.subject_variable = lone_variable(t.subject);
    const double lead = r.raw[t.subject];
    t.coefficient.assign(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) t.coefficient[k] = -r.raw[k] / lead;
    t.one_sum = t.degree == 1;
    for (const std::size_t k : t.kept)
        if (k != 0 && !(std::fabs(r.raw[k] / lead - 1) <= 1e-4)) t.one_sum = false;
    return t;
}

std::vector<std::size_t> small_variables(std::span<const double> normal_matrix, int Nc, int No,
                                         const data_ranges& ranges) {
    const std::vector<exponent_tuple> layout = term_layout(Nc, No);
    const std::size_t n = layout.size();
    std::vector<std::size_t> small;
    std::size_t smallest = 0;
    for (std::size_t v = 0; v + 1 < static_cast<std::size_t>(Nc); ++v) {
        const std::size_t top = term_of(layout, v, No);
        if (normal_matrix[top * n + top] < 1e-12 && largest_magnitude(ranges, v) > 0.0)
            small.push_back(v);
        if (largest_magnitude(ranges, v) < largest_magnitude(ranges, smallest)) smallest = v;
    }
    if (small.empty()) small.push_back(smallest);
    return small;
}

} // namespace zanfo
