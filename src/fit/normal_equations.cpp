#include "fit/normal_equations.hpp"

#include <cstddef>

#include "fit/basis.hpp"

namespace zanfo {
namespace {

std::size_t to_size(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// Row p of the lower triangle: each element keeps its own add sequence, so
// the compiler is free to vectorise across q without changing any bits. The
// term values (coef) and the matrix are separate buffers; saying so spares
// the loop a run-time overlap check.
inline void accumulate_row(double* __restrict row, const double* __restrict t, double tp,
                           std::size_t count) {
#pragma GCC unroll 4
    for (std::size_t q = 0; q < count; ++q) {
        row[q] = tp * t[q] + row[q];
    }
}

} // namespace

void clear_normals(std::span<double> normal_matrix, std::span<double> normal_rhs, int terms) {
    const std::size_t n = to_size(terms);
    for (std::size_t p = 0; p < n; ++p) {
        normal_rhs[p] = 0.0;
        for (std::size_t q = 0; q <= p; ++q) {
            normal_matrix[p * n + q] = 0.0;
        }
    }
}

void accumulate_normals(double Y, const std::array<double, 4>& X, std::span<double> coef,
                        std::span<double> normal_matrix, std::span<double> normal_rhs, int Nc,
                        int No) {
    // coef holds exactly one element per term.
    const std::size_t n = coef.size();
    fill_terms(X, coef, Nc, No);

    const double* t = coef.data();
    double* M = normal_matrix.data();
    for (std::size_t p = 0; p < n; ++p) {
        const double tp = t[p];
        normal_rhs[p] = tp * Y + normal_rhs[p];
        accumulate_row(M + p * n, t, tp, p + 1);
    }
}

void complete_normals(std::span<double> normal_matrix, int terms) {
    const std::size_t n = to_size(terms);
    for (std::size_t p = 0; p + 1 < n; ++p) {
        for (std::size_t q = p + 1; q < n; ++q) {
            normal_matrix[p * n + q] = normal_matrix[q * n + p];
        }
    }
}

} // namespace zanfo
