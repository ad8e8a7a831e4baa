#include "fit/condition.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace zanfo {
namespace {

// The factor's rounding errors alone change the smallest eigenvalue by
// about n * u * condition; in double that reaches the estimate itself near
// 1e15, where the estimate matters most, so the factorisation and the
// solves run in long double (64 significant bits or more on every target).
using wide = long double;

struct cholesky {
    std::size_t n;
    std::vector<wide> L; // lower triangle, row-major

    wide& at(std::size_t i, std::size_t j) { return L[i * n + j]; }
    wide at(std::size_t i, std::size_t j) const { return L[i * n + j]; }

    // x becomes S^-1 x, S = L L^T.
    void solve(std::vector<wide>& x) const {
        for (std::size_t i = 0; i < n; ++i) {
            wide s = x[i];
            for (std::size_t k = 0; k < i; ++k) s -= at(i, k) * x[k];
            x[i] = s / at(i, i);
        }
        for (std::size_t i = n; i-- > 0;) {
            wide s = x[i];
            for (std::size_t k = i + 1; k < n; ++k) s -= at(k, i) * x[k];
            x[i] = s / at(i, i);
        }
    }
};

wide one_norm(const std::vector<wide>& x) {
    wide s = 0;
    for (const wide v : x) s += std::fabs(v);
    return s;
}

// The largest magnitude's index, the first of equals.
std::size_t largest_at(const std::vector<wide>& x) {
    std::size_t j = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (std::fabs(x[i]) > std::fabs(x[j])) j = i;
    return j;
}

// Hager's estimate of ||S^-1||_1 with Higham's refinements: at most five
// steps of the gradient ascent over the unit 1-norm ball, stopping when the
// sign pattern repeats or the estimate stops growing, and a last check on a
// vector of alternating signs that catches the matrices where the ascent
// stalls. S is symmetric, so S^-T is S^-1. The result is a lower bound,
// almost always within a factor 3 of the norm.
wide inverse_norm_estimate(const cholesky& f) {
    const std::size_t n = f.n;
    std::vector<wide> x(n, wide(1) / static_cast<wide>(n));
    f.solve(x);
    if (n == 1) return std::fabs(x[0]);
    wide estimate = one_norm(x);
    std::vector<wide> sign(n);
    for (std::size_t i = 0; i < n; ++i) sign[i] = x[i] >= 0 ? 1 : -1;
    std::vector<wide> z = sign;
    f.solve(z);
    std::size_t j = largest_at(z);
    for (int step = 2; step <= 5; ++step) {
        x.assign(n, 0);
        x[j] = 1;
        f.solve(x);
        const wide previous = estimate;
        estimate = one_norm(x);
        bool repeated = true;
        for (std::size_t i = 0; i < n; ++i) {
            const wide s = x[i] >= 0 ? 1 : -1;
            if (s != sign[i]) repeated = false;
            sign[i] = s;
        }
        if (repeated || estimate <= previous) break;
        z = sign;
        f.solve(z);
        const std::size_t last = j;
        j = largest_at(z);
        if (std::fabs(z[last]) == std::fabs(z[j])) break;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const wide size = 1 + static_cast<wide>(i) / static_cast<wide>(n - 1);
        x[i] = i % 2 == 0 ? size : -size;
    }
    f.solve(x);
    const wide alternating = 2 * one_norm(x) / (3 * static_cast<wide>(n));
    return alternating > estimate ? alternating : estimate;
}

// The equilibrated matrix's Cholesky factor into f, with the scales of the
// terms (1 / sqrt of each diagonal element); the term at which it broke
// down, or -1.
int factor_equilibrated(std::span<const double> normal_matrix, cholesky& f,
                        std::vector<wide>& scale, wide* one_norm_out) {
    const std::size_t n = f.n;
    // A term that is 0 on every observation has no scale.
    for (std::size_t p = 0; p < n; ++p) {
        const double d = normal_matrix[p * n + p];
        if (!(d > 0.0) || !std::isfinite(d)) return static_cast<int>(p);
        scale[p] = 1 / std::sqrt(static_cast<wide>(d));
    }
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = 0; q <= p; ++q)
            f.at(p, q) = static_cast<wide>(normal_matrix[p * n + q]) * scale[p] * scale[q];

    // The 1-norm of the equilibrated matrix, before the factor overwrites it.
    if (one_norm_out != nullptr) {
        wide norm = 0;
        for (std::size_t q = 0; q < n; ++q) {
            wide column = 0;
            for (std::size_t p = 0; p < n; ++p)
                column += std::fabs(p >= q ? f.at(p, q) : f.at(q, p));
            if (column > norm) norm = column;
        }
        *one_norm_out = norm;
    }

    for (std::size_t j = 0; j < n; ++j) {
        wide d = f.at(j, j);
        for (std::size_t k = 0; k < j; ++k) d -= f.at(j, k) * f.at(j, k);
        if (!(d > 0) || !std::isfinite(d)) return static_cast<int>(j);
        const wide root = std::sqrt(d);
        f.at(j, j) = root;
        for (std::size_t i = j + 1; i < n; ++i) {
            wide s = f.at(i, j);
            for (std::size_t k = 0; k < j; ++k) s -= f.at(i, k) * f.at(j, k);
            f.at(i, j) = s / root;
        }
    }
    return -1;
}

} // namespace

condition_estimate estimate_condition(std::span<const double> normal_matrix, int terms) {
    const std::size_t n = terms > 0 ? static_cast<std::size_t>(terms) : 0;
    condition_estimate result;
    if (n == 0) return result;
    constexpr double infinite = std::numeric_limits<double>::infinity();
    std::vector<wide> scale(n);
    cholesky f{n, std::vector<wide>(n * n, 0)};
    wide norm = 0;
    result.breakdown = factor_equilibrated(normal_matrix, f, scale, &norm);
    if (result.breakdown >= 0) {
        result.estimate = infinite;
        return result;
    }
    const wide estimate = norm * inverse_norm_estimate(f);
    result.estimate = std::isfinite(estimate) ? static_cast<double>(estimate) : infinite;
    return result;
}

std::vector<double> normal_inverse(std::span<const double> normal_matrix, int terms) {
    const std::size_t n = terms > 0 ? static_cast<std::size_t>(terms) : 0;
    std::vector<wide> scale(n);
    cholesky f{n, std::vector<wide>(n * n, 0)};
    if (n == 0 || factor_equilibrated(normal_matrix, f, scale, nullptr) >= 0) return {};
    // G^-1 = D S^-1 D for S = D G D, D the scales: the inverse of the
    // equilibrated matrix is as well scaled as the terms allow. S^-1 is
    // L^-T L^-1, a third of the work of n solves.
    std::vector<wide> M(n * n, 0); // L^-1, lower triangle
    for (std::size_t j = 0; j < n; ++j) {
        M[j * n + j] = 1 / f.at(j, j);
        for (std::size_t i = j + 1; i < n; ++i) {
            wide s = 0;
            for (std::size_t k = j; k < i; ++k) s += f.at(i, k) * M[k * n + j];
            M[i * n + j] = -s / f.at(i, i);
        }
    }
    std::vector<double> inverse(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            wide s = 0;
            for (std::size_t k = i; k < n; ++k) s += M[k * n + i] * M[k * n + j];
            inverse[i * n + j] = static_cast<double>(s * scale[i] * scale[j]);
        }
    // Exactly symmetric, as a covariance is read to be.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j) inverse[j * n + i] = inverse[i * n + j];
    return inverse;
}

int trustworthy_digits(double estimate) {
    const double error = estimate * unit_roundoff;
    if (!(error < 1.0)) return 0;
    if (error <= 0.0) return 16;
    return static_cast<int>(std::floor(-std::log10(error)));
}

bool is_rank_deficient(const condition_estimate& c) {
    return c.breakdown >= 0 || !(c.estimate < rank_deficient_estimate);
}

} // namespace zanfo
