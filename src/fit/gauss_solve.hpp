#pragma once
#include <span>

namespace zanfo {

// Gaussian elimination with complete pivoting on the n x n row-major A.
// Returns 0 solved, 1 n < 1, 2 n > 128, 3 a pivot below the tolerance.
// A and b are destroyed; x is written only on success.
[[nodiscard]] int gauss_solve(std::span<double> A, std::span<double> b, std::span<double> x, int n);

} // namespace zanfo
