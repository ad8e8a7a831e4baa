#pragma once
#include <array>
#include <span>

namespace zanfo {

// Only the lower triangle (q <= p) is cleared and accumulated; the upper one
// is filled by complete_normals.
void clear_normals(std::span<double> normal_matrix, std::span<double> normal_rhs, int terms);

// Adds one observation: fill_terms into coef, then for each row p,
// rhs[p] = t_p*Y + rhs[p] followed by (p,q) = t_p*t_q + (p,q) for q <= p.
void accumulate_normals(double Y, const std::array<double, 4>& X, std::span<double> coef,
                        std::span<double> normal_matrix, std::span<double> normal_rhs, int Nc,
                        int No);

// Copies the lower triangle onto the upper one.
void complete_normals(std::span<double> normal_matrix, int terms);

} // namespace zanfo
