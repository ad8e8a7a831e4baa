#include "fit/gauss_solve.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace zanfo {
namespace {

constexpr int max_unknowns = 128;

// Absolute pivot floor: the square root of 1.175494351e-38, the smallest
// normal float, as the nearest double (a test holds the two together).
constexpr double pivot_tolerance = 0x1.00000000531cdp-63;

// Written as a negated >= so that a NaN pivot counts as too small.
bool below_tolerance(double magnitude) { return !(magnitude >= pivot_tolerance); }

} // namespace

solve_status gauss_solve(std::span<double> A, std::span<double> b, std::span<double> x, int n) {
    if (n < 1) {
        return solve_status::no_unknowns;
    }
    if (n > max_unknowns) {
        return solve_status::too_many_unknowns;
    }
    const auto N = static_cast<std::size_t>(n);
    auto a = [&](std::size_t r, std::size_t c) -> double& { return A[r * N + c]; };

    if (N == 1) {
        if (below_tolerance(std::fabs(a(0, 0)))) {
            return solve_status::pivot_below_tolerance;
        }
        x[0] = b[0] / a(0, 0);
        return solve_status::solved;
    }

    // perm[i] is the unknown that column i holds after the column interchanges.
    std::array<std::size_t, max_unknowns> perm;
    for (std::size_t i = 0; i < N; ++i) {
        perm[i] = i;
    }

    for (std::size_t k = 0; k + 1 < N; ++k) {
        std::size_t pr = k;
        std::size_t pc = k;
        double biggest = std::fabs(a(k, k));
        for (std::size_t i = k; i < N; ++i) {
            for (std::size_t j = k; j < N; ++j) {
                const double m = std::fabs(a(i, j));
                if (m > biggest) {
                    biggest = m;
                    pr = i;
                    pc = j;
                }
            }
        }
        if (below_tolerance(biggest)) {
            return solve_status::pivot_below_tolerance;
        }

        // Columns left of k hold only spent multipliers, so the row swap skips them.
        if (pr != k) {
            std::swap(b[k], b[pr]);
            for (std::size_t j = k; j < N; ++j) {
                std::swap(a(k, j), a(pr, j));
            }
        }
        if (pc != k) {
            std::swap(perm[k], perm[pc]);
            for (std::size_t i = 0; i < N; ++i) {
                std::swap(a(i, k), a(i, pc));
            }
        }

        const double pivot = a(k, k);
        const double bk = b[k];
        const double* pivot_row = &a(k, 0);
        for (std::size_t i = k + 1; i < N; ++i) {
            const double f = a(i, k) / pivot;
            b[i] = b[i] - bk * f;
            double* row = &a(i, 0);
            for (std::size_t j = k + 1; j < N; ++j) {
                row[j] = row[j] - pivot_row[j] * f;
            }
        }
    }

    const std::size_t last = N - 1;
    if (below_tolerance(std::fabs(a(last, last)))) {
        return solve_status::pivot_below_tolerance;
    }

    // Every pivot has passed, so nothing below can fail and x may be written.
    x[last] = b[last] / a(last, last);
    for (std::size_t i = last; i-- > 0;) {
        double s = 0.0;
        for (std::size_t j = i + 1; j < N; ++j) {
            s = a(i, j) * x[j] + s;
        }
        x[i] = (b[i] - s) / a(i, i);
    }

    for (std::size_t i = 0; i < N; ++i) {
        b[i] = x[i];
    }
    for (std::size_t i = 0; i < N; ++i) {
        x[perm[i]] = b[i];
    }
    return solve_status::solved;
}

} // namespace zanfo
