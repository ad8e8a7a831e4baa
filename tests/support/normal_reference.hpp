#pragma once
// The sums of the normal equations the slow way, one observation at a time:
// the definition the program's block kernels are held to, bit for bit.
#include <array>
#include <span>

namespace zanfo::test {

// fill_terms into t, then for each row p, rhs[p] = t_p*Y + rhs[p] followed
// by (p,q) = t_p*t_q + (p,q) for q <= p: each element its own sequence of a
// product and an add, two roundings. t holds exactly one element per term.
void add_reference_normals(double Y, const std::array<double, 4>& X, std::span<double> t,
                           std::span<double> normal_matrix, std::span<double> normal_rhs, int Nc,
                           int No);

} // namespace zanfo::test
