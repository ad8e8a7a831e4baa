#pragma once
#include <span>
#include <vector>

namespace zanfo {

// The condition of the normal matrix after equilibration: row and column p
// scaled by 1 / sqrt of diagonal element p, so that the units of X, which
// only rescale the terms, drop out and what is left is how nearly the terms
// repeat one another on the data.
struct condition_estimate {
    // The 1-norm condition number of the equilibrated matrix, estimated;
    // infinite when the factorisation breaks down.
    double estimate = 0.0;
    // Term number at which the Cholesky factorisation broke down (the term
    // is, in working precision, a combination of the terms before it, or is
    // 0 on every observation); -1 when it went through.
    int breakdown = -1;
};

// From here on the normal matrix is, in double precision, as good as
// singular: its coefficients carry no digit at all.
constexpr double rank_deficient_estimate = 1e15;

// Whether the terms repeat one another on the data: the factorisation broke
// down, or the estimate is as good as singular.
bool is_rank_deficient(const condition_estimate& c);

// The unit roundoff of a double, 2^-53.
constexpr double unit_roundoff = 0x1p-53;

// Estimates the condition of the complete, symmetric terms x terms
// normal_matrix (row-major; only the lower triangle is read) without
// changing it: a Cholesky factorisation of the equilibrated matrix in
// extended precision, then Hager's 1-norm estimate of its inverse in
// Higham's form. The estimate lies within a small factor of the exact
// condition number, rarely below it.
condition_estimate estimate_condition(std::span<const double> normal_matrix, int terms);

// The inverse of the complete normal_matrix (terms x terms, row-major),
// from the same factorisation in extended precision, exactly symmetric;
// the covariance of the coefficients is it times the residual variance.
// Empty where the factorisation breaks down.
std::vector<double> normal_inverse(std::span<const double> normal_matrix, int terms);

// Decimal digits of the coefficients the condition leaves trustworthy:
// -log10(estimate * 2^-53) rounded down, 0 when none is.
int trustworthy_digits(double estimate);

} // namespace zanfo
