/*
 * Adds one observation to running normal equation sums in plain loops, through the program's own
 * fill_terms.
 */
#include "support/normal_reference.hpp"

#include <cstddef>

#include "fit/basis.hpp"

namespace zanfo::test {

void add_reference_normals(double Y, const std::array<double, 4>& X, std::span<double> t,
                           std::span<double> normal_matrix, std::span<double> normal_rhs, int Nc,
                           int No) {
    const std::size_t n = t.size();
    fill_terms(X, t, Nc, No);
    // The sums carry over between calls, so the caller zeroes them before the first observation;
    // elements with q > p stay untouched.
    for (std::size_t p = 0; p < n; ++p) {
        normal_rhs[p] = t[p] * Y + normal_rhs[p];
        for (std::size_t q = 0; q <= p; ++q)
            normal_matrix[p * n + q] = t[p] * t[q] + normal_matrix[p * n + q];
    }
}

} // namespace zanfo::test
