#pragma once
// The steps of a fit between and after its passes, for a fit whose passes
// are made elsewhere (over parts of the data on a cluster's workers) as
// much as for fit() itself: each is the one definition of its step.
#include <new>
#include <optional>
#include <ostream>
#include <string>

#include "assess/influence.hpp"
#include "base/finding.hpp"
#include "base/finish.hpp"
#include "base/result_file.hpp"
#include "driver/fit.hpp"
#include "driver/run_state.hpp"

namespace zanfo {

// The one place where the end of the run that a step meets (finish(), or
// memory that ran out) becomes a value: the program's message and reason.
template <class Step> std::optional<fit_error> guarded(Step&& step) {
    try {
        step();
        return std::nullopt;
    } catch (const run_end& end) {
        return fit_error{end.message, end.reason};
    } catch (const std::bad_alloc&) {
        return fit_error{"can't allocate memory", ""};
    }
}

// The normal equations of the first pass solved into state.coef, with the
// advice on their condition and the code file's coefficients to check.
void solve(run_state& state, finding_sink& findings);
// The statistics of the second pass's sums, their advice and the summary
// line on console.
void statistics(run_state& state, finding_sink& findings, std::ostream& console);
// What the code file's coefficients do to the fitted values, once the
// statistics are made.
void printed_advice(const run_state& state, finding_sink& findings);
// What the judgement of single lines needs of the fit, once the
// statistics are made.
influence_evidence influence_evidence_of(const run_state& state);
fit_result result_of(const run_state& state);
// A result file written in place, as a finding; none when it was not.
void note_in_place(finding_sink& findings, const file_written& written, const std::string& folder,
                   const char* file);

} // namespace zanfo
