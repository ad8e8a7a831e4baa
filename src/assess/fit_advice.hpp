#pragma once
// What standard error tells the user about a fit: how far its coefficients
// can be trusted, and why a run found no fit. Each text is one line that
// starts with "zanfo: ", without its line end; an empty text says nothing
// needs saying. None of it changes a result.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "assess/fit_statistics.hpp"
#include "assess/printed_fit.hpp"
#include "fit/condition.hpp"
#include "fit/data_ranges.hpp"

namespace zanfo {

// What the first pass and the solve leave to judge the fit by.
struct fit_evidence {
    int Nc = 0;
    int No = 0;
    std::int64_t points = 0;
    std::span<const double> normal_matrix; // as complete_normals left it, before the solve
    condition_estimate condition;
    data_ranges ranges;
    std::array<std::string, 4> names; // X1 to X4, or X alone
};

// Fewer than six trustworthy digits in the coefficients, or none at all.
std::string condition_advice(const fit_evidence& e);

enum class solve_failure {
    matrix_not_finite,       // the sums of the term products overflowed
    rhs_not_finite,          // the sums of Y times the terms overflowed
    pivot_below_tolerance,   // the solver's status
    coefficients_not_finite, // the solve itself overflowed
};

// Why "linear equations solver failed": singular, or only below the
// solver's absolute pivot tolerance, or an overflow; and what to rescale.
std::string solver_failure_advice(const fit_evidence& e, solve_failure failure);

// The code file's coefficients do not give the fit on some observation that
// the six digits of ZANFO.OUT show; sums give the size of the values.
std::string printed_fit_advice(const fit_evidence& e, const printed_deviation& worst, double rms,
                               const comparison_sums& sums);

// Why "data set is singular": a Y that never changes, or a sum of squares
// of Y that underflowed although the values vary.
std::string singular_advice(const fit_evidence& e, const comparison_sums& sums);

// A completed fit of a Y that never changes, or changes only below the six
// digits of ZANFO.OUT and ZANFO.COD.
std::string values_advice(const fit_evidence& e);

// A variable that changes only below its sixth digit, which the six-digit
// coefficients of its terms cannot follow.
std::string variables_advice(const fit_evidence& e);

// A completed fit whose Y is so small that the squares of the statistics
// lose their digits below the normal range of a double.
std::string statistics_advice(const comparison_sums& sums);

} // namespace zanfo
