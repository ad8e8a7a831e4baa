#pragma once
// What the user is told about a fit: how far its coefficients can be
// trusted, and why a run found no fit. Each function appends its findings,
// one line each, to the sink, or none where nothing needs saying; the
// numbers behind them come from fit/. None of it changes a result.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "assess/fit_statistics.hpp"
#include "assess/printed_fit.hpp"
#include "base/finding.hpp"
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

// A variable that reaches 1E30 or beyond on a few lines while its other
// values are far smaller: the marks some programs write for a missing or
// undefined value, which the fit takes as values. Whether there are any;
// the other advice on the fit then says nothing, as they decide it.
bool has_sentinels(const fit_evidence& e);
// The finding, each such variable with its first line in place's words: of
// kind solver where the solver failed on them, data otherwise.
void sentinel_advice(const fit_evidence& e, const std::function<std::string(std::int64_t)>& place,
                     finding_kind kind, finding_sink& sink);

// Fewer than six trustworthy digits in the coefficients, or none at all.
void condition_advice(const fit_evidence& e, finding_sink& sink);

enum class solve_failure {
    matrix_not_finite,       // the sums of the term products overflowed
    rhs_not_finite,          // the sums of Y times the terms overflowed
    pivot_below_tolerance,   // the solver's status
    coefficients_not_finite, // the solve itself overflowed
};

// Why "linear equations solver failed": singular, or only below the
// solver's absolute pivot tolerance, or an overflow; and what to rescale.
void solver_failure_advice(const fit_evidence& e, solve_failure failure, finding_sink& sink);

// The code file's coefficients do not give the fit on some observation that
// the six digits of ZANFO.OUT show; sums give the size of the values.
void printed_fit_advice(const fit_evidence& e, const printed_deviation& worst, double rms,
                        const comparison_sums& sums, finding_sink& sink);

// Why "data set is singular": a Y that never changes, or a sum of squares
// of Y that underflowed although the values vary.
void singular_advice(const fit_evidence& e, const comparison_sums& sums, finding_sink& sink);

// A completed fit of a Y that never changes, or changes only below the six
// digits of ZANFO.OUT and ZANFO.COD.
void values_advice(const fit_evidence& e, finding_sink& sink);

// Each variable that changes only below its sixth digit, which the
// six-digit coefficients of its terms cannot follow: a finding apiece.
void variables_advice(const fit_evidence& e, finding_sink& sink);

// A completed fit whose Y is so small that the squares of the statistics
// lose their digits below the normal range of a double.
void statistics_advice(const comparison_sums& sums, finding_sink& sink);

// A fit with as many terms as points passes through every one of them:
// there is nothing left over for its statistics to measure.
void degrees_of_freedom_advice(std::int64_t points, int terms, finding_sink& sink);

} // namespace zanfo
