#pragma once
#include <span>

namespace zanfo {

enum class solve_status {
    solved,
    no_unknowns,           // n < 1
    too_many_unknowns,     // n > 128
    pivot_below_tolerance, // the matrix is singular or its largest pivot is below about 1.08e-19
};

// Gaussian elimination with complete pivoting on the n x n row-major A.
// A and b are destroyed; x is written only on success.
[[nodiscard]] solve_status gauss_solve(std::span<double> A, std::span<double> b,
                                       std::span<double> x, int n);

} // namespace zanfo
