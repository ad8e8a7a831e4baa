#pragma once
// The fit of the same data with every variable centred and scaled, X' =
// (X - centre) / half-width, judged from the sums of the fit as it was made:
// the terms of X' are combinations of the terms of X of no higher powers,
// t' = T t with T lower triangular in the term layout, so the normal matrix
// of X' is T G T^T. It shows whether centring would help, and which terms
// repeat one another whatever the centre; the sums' rounding, which T
// magnifies, bounds what it can tell.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fit/condition.hpp"

namespace zanfo {

// Per variable X1 to X4; a half-width of 0 leaves the variable as it is.
struct centring {
    std::array<double, 4> centre{};
    std::array<double, 4> half_width{};
};

struct centred_problem {
    int terms = 0;
    std::vector<long double> map; // T, terms x terms, row-major
    std::vector<double> matrix;   // T G T^T, complete
    condition_estimate condition; // of matrix
    // How many times T magnifies the rounding of the sums in the
    // equilibrated centred matrix, at the least: max a_i^2 of a_i =
    // sum_k |T_ik| sqrt(G_kk) / sqrt(G'_ii), with G'_ii at its largest.
    double magnification = 0.0;
    // A bound on the 2-norm of what the rounding of the sums (points of
    // them each) can change in the equilibrated centred matrix.
    double noise = 0.0;
    // The part of sqrt(G_kk G_ll) by which sum (k, l) may be off, and
    // sqrt(G_kk) of each term of X.
    double gamma = 0.0;
    std::vector<double> raw_scale;
};

// From the complete normal matrix of an Nc-column fit of order No over the
// given number of points.
centred_problem centre_problem(std::span<const double> normal_matrix, int Nc, int No,
                               const centring& c, std::int64_t points);

// Whether the sums hold no digit of the centred matrix at all: its terms
// differ only below the 16 digits of a double.
bool is_beyond_the_sums(const centred_problem& p);

// Whether the condition estimate of the centred matrix is its own, not the
// rounding's: what rounding can change is a small part of its smallest
// eigenvalue.
bool is_condition_known(const centred_problem& p);

// The first term that is, on the centred data, within tolerance a
// combination of the terms before it (1 - R^2 of it against them at most
// tolerance), as a relation among the terms of X: sum of raw[k] * t_k is
// about 0, raw[term] = 1. term -1: none, or none that the rounding of the
// sums leaves within ten times the tolerance.
struct term_relation {
    int term = -1;
    double residual = 0.0; // the 1 - R^2 of the term
    std::vector<double> raw;
};
term_relation find_relation(const centred_problem& p, double tolerance);

} // namespace zanfo
