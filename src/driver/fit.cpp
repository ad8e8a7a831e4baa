/*
 * Fits the coefficients of a model of Y in one to four variables by least squares, and lets a
 * caller write its files or predict from it. One run_state carries everything: the first pass over
 * the data fills the normal sums, solve turns them into coefficients, the second pass measures
 * those against the same points, and statistics and the advice draw on both. That order is fixed,
 * as each step reads what earlier ones left in the state. The finished state lives on in a
 * fit_outcome, from which the writers and predict work without fitting again.
 */
#include "driver/fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "assess/fit_advice.hpp"
#include "assess/fit_statistics.hpp"
#include "assess/influence.hpp"
#include "assess/t95.hpp"
#include "base/compact_exponents.hpp"
#include "base/contraction_canary.hpp"
#include "base/finish.hpp"
#include "base/format_number.hpp"
#include "base/result_file.hpp"
#include "base/result_path.hpp"
#include "base/thread_count.hpp"
#include "base/version.hpp"
#include "driver/data_passes.hpp"
#include "driver/fit_steps.hpp"
#include "driver/run_state.hpp"
#include "fit/basis.hpp"
#include "fit/gauss_solve.hpp"
#include "fit/normal_equations.hpp"
#include "fit/term_layout.hpp"
#include "writers/write_code.hpp"
#include "writers/write_plot.hpp"

namespace zanfo {

// Adds a note only when the writer reports that the file was written in place; otherwise the
// findings stay as they are. The path in the note is built from the same folder and name the
// writer used, and an empty folder means the current directory.
void note_in_place(finding_sink& findings, const file_written& written, const std::string& folder,
                   const char* file) {
    if (written.in_place)
        findings.add(finding_kind::files,
                     in_place_note(result_path(folder, file), written.rename_error));
}

namespace {

// The values are matched to the fields of fit_evidence by position, so their order here must
// follow its declaration. Advice that looks at the matrix or its condition needs solve to have set
// them first.
fit_evidence evidence_of(const run_state& state) {
    return {state.setup.Nc,  state.setup.No, state.points,        state.kept_matrix,
            state.condition, state.ranges,   state.variable_names};
}

} // namespace

// Needs the whole run behind it: the matrix, coefficients and condition come from solve, the
// residual squares from the second pass and the rms from statistics. The span over the missing
// values points into state, so the state must outlive its use.
influence_evidence influence_evidence_of(const run_state& state) {
    influence_evidence e;
    e.Nc = state.setup.Nc;
    e.No = state.setup.No;
    e.points = state.points;
    e.normal_matrix = state.kept_matrix;
    e.coefficients = state.coef;
    e.condition = state.condition;
    e.residual_squares = state.sums.residual_squares;
    e.rms = state.stats.rms;
    // The largest magnitude of Y lies at one end of its range: for Y from -7 to 3 this is 7, where
    // the upper end alone would give 3.
    e.largest_Y = std::fmax(std::fabs(state.ranges.Ylo), std::fabs(state.ranges.Yhi));
    e.rows = state.source->of_rows();
    e.comment_line = state.missing.line;
    e.named_missing = std::span(state.missing.values.data(), state.missing.count);
    return e;
}

// Turns the normal sums of the first pass into state.coef, and leaves the matrix, its condition
// and the printed fit for later steps. The solver works directly on normal_matrix and normal_rhs,
// so they no longer serve as the sums afterwards.
void solve(run_state& state, finding_sink& findings) {
    const auto sentinels = [&](finding_kind kind) {
        sentinel_advice(
            evidence_of(state), [&](std::int64_t line) { return state.source->place(line); }, kind,
            findings);
    };
    // The advice is added before finish, because finish ends the run and nothing after it is
    // reached. The checks below count on that: none of them returns after calling this.
    const auto failed = [&](solve_failure failure) {
        sentinels(finding_kind::solver);
        solver_failure_advice(evidence_of(state), failure, findings);
        finish("linear equations solver failed");
    };
    // Has to come before the copy into kept_matrix, so that the condition estimate and
    // normal_inverse work on the same completed matrix as the solver.
    complete_normals(state.normal_matrix, state.setup.terms);
    // Sums that overflowed can still solve to finite numbers (an infinite
    // pivot zeroes its coefficient), which would pass for a fit of the data.
    for (const double a : state.normal_matrix)
        if (!std::isfinite(a)) failed(solve_failure::matrix_not_finite);
    // Tested apart from the matrix so that the advice can tell which of the two sums failed.
    for (const double b : state.normal_rhs)
        if (!std::isfinite(b)) failed(solve_failure::rhs_not_finite);
    // The solver reduces the matrix in place; its condition is judged on a copy.
    state.kept_matrix = state.normal_matrix;
    state.condition = estimate_condition(state.kept_matrix, state.setup.terms);
    if (gauss_solve(state.normal_matrix, state.normal_rhs, state.coef, state.setup.terms) !=
        solve_status::solved)
        failed(solve_failure::pivot_below_tolerance);
    // An overflow in the sums or the solve leaves no usable fit either.
    for (const double c : state.coef)
        if (!std::isfinite(c)) failed(solve_failure::coefficients_not_finite);
    // Reached only with finite coefficients. A failed solve gives the same advice as a solver
    // finding instead, so one run never gives both.
    sentinels(finding_kind::data);
    condition_advice(evidence_of(state), findings);
    variables_advice(evidence_of(state), findings);
    state.printed =
        make_printed_fit(state.setup.Nc, state.setup.No, state.coef, state.ranges, state.points);
}

// Works on the sums of the second pass, which must already be in state.sums. It ends the run when
// the data are singular or the statistics are not finite, so state.stats is set only for a usable
// fit.
void statistics(run_state& state, finding_sink& findings, std::ostream& console) {
    const fit_statistics_result result =
        fit_statistics(state.sums, state.points, state.setup.terms);
    if (result.status == stats_status::singular) {
        singular_advice(evidence_of(state), state.sums, findings);
        finish("data set is singular");
    }
    if (result.status == stats_status::not_finite) finish("error statistics not finite");
    state.stats = result.stats;
    degrees_of_freedom_advice(state.points, state.setup.terms, findings);
    statistics_advice(state.sums, findings);
    values_advice(evidence_of(state), findings);
    const fit_stats& s = state.stats;

    char rms[number_text_size];
    char bias[number_text_size];
    char Fvalue[number_text_size];
    format_number(s.rms, rms);
    format_number(s.bias, bias);
    format_number(s.Fvalue, Fvalue);
    // The line is built in the state's buffer, and snprintf cuts it at the buffer's size.
    // compact_exponents then edits that text in place, so it must run before the line is printed.
    char* const line = state.line_buffer.data();
    std::snprintf(line, state.line_buffer.size(), "error: rms=%s, bias=%s, F-value=%s", rms, bias,
                  Fvalue);
    compact_exponents(line);
    console << line << '\n';
}

// Compares the worst deviation found in the second pass with the rms, so it can run only after
// statistics.
void printed_advice(const run_state& state, finding_sink& findings) {
    printed_fit_advice(evidence_of(state), state.worst_printed, state.stats.rms, state.sums,
                       findings);
}

// Gathers the figures for the caller from a state that has been through statistics; called
// earlier, it would hand out an rms and a band not yet worked out.
fit_result result_of(const run_state& state) {
    const fit_setup& setup = state.setup;
    fit_result result;
    result.Nc = setup.Nc;
    result.No = setup.No;
    result.terms = setup.terms;
    result.coefficients = state.coef;
    result.powers = term_layout(setup.Nc, setup.No);
    result.lines = state.lines;
    result.points = state.points;
    result.rms = state.stats.rms;
    result.bias = state.stats.bias;
    result.Fvalue = state.stats.Fvalue;
    // The degrees of freedom are points less terms: 20 points and 6 terms give 14. With a factor
    // of 2.1 and an rms of 0.5, the half width of the band is 1.05, which write_plot later uses.
    result.t_factor = t95(state.points - setup.terms);
    result.band_half_width = result.t_factor * state.stats.rms;
    result.condition = state.condition.estimate;
    result.Ymin = state.stats.Ymin;
    result.Ymax = state.stats.Ymax;
    result.ssr = state.sums.residual_squares;
    result.centered_tss = state.sums.centred_squares;
    return result;
}

// Returns nothing for an Nc that can be used. The typed text serves only the reason: "010" read as
// octal gives Nc 8, and the message then says that Nc is 8 ("010" is octal). A lone "0" gets no
// such remark, as it has no second digit.
std::optional<fit_error> check_columns(int Nc, std::string_view typed) {
    if (Nc >= 2 && Nc <= 5) return std::nullopt;
    std::string reason = "Nc is ";
    reason += std::to_string(Nc);
    if (typed.size() > 1 && typed[0] == '0' && typed[1] >= '0' && typed[1] <= '9')
        reason.append(" (\"").append(typed).append("\" is octal)");
    reason += ", but it must be 2 to 5: Nc counts the Y column too, so a file of Y and one "
              "variable is Nc 2, and one of Y and four variables Nc 5";
    return fit_error{"number of independent variables must be 2-5", std::move(reason)};
}

std::optional<fit_error> check_order(int No) {
    if (No >= 0) return std::nullopt;
    return fit_error{"No must be at least 0", ""};
}

// Call it only after check_columns and check_order have passed. The count is compared in its own
// type before anything narrows it to int, and exactly max_terms is still allowed.
std::optional<fit_error> check_terms(int Nc, int No) {
    if (count_terms(Nc, No) <= static_cast<term_count>(max_terms)) return std::nullopt;
    return fit_error{"number of terms must not exceed 90", ""};
}

// Settles how both passes will run. A positive thread count in the options wins but is capped at
// max_threads; zero or less leaves the choice to ZANFO_THREADS and the number of processors. A
// piece size or row count of zero or less keeps the default of pass_options.
pass_options prepare_passes(const fit_options& options, finding_sink& findings) {
    if (!products_round_separately())
        findings.add(finding_kind::build,
                     "warning: this build fuses or widens floating-point products, so its "
                     "results differ from those of other machines");
    pass_options passes;
    if (options.threads > 0) {
        passes.threads = std::min(options.threads, max_threads);
    } else {
        const thread_choice choice = choose_threads(std::getenv("ZANFO_THREADS"), available_cpus());
        findings.add(finding_kind::threads, choice.warning);
        passes.threads = choice.threads;
    }
    if (options.piece_size > 0) passes.piece_size = options.piece_size;
    if (options.piece_rows > 0) passes.piece_rows = options.piece_rows;
    passes.observer = options.observer;
    return passes;
}

// These members are defined here because run_state is complete here, as unique_ptr needs to
// destroy it. An outcome that has been moved from holds no state and must not be passed to the
// functions below.
fit_outcome::fit_outcome() : state_(std::make_unique<run_state>()) {}
fit_outcome::fit_outcome(fit_outcome&&) noexcept = default;
fit_outcome& fit_outcome::operator=(fit_outcome&&) noexcept = default;
fit_outcome::~fit_outcome() = default;

// Only the address of source is kept in the outcome, and the later writers read its name and
// identities or open it again, so the source must outlive the outcome. On an error the half-filled
// outcome is dropped and only the error is returned.
std::variant<fit_outcome, fit_error> fit(const fit_request& request, data_source& source,
                                         finding_sink& findings, std::ostream& console) {
    fit_outcome outcome;
    outcome.passes_ = request.passes;
    run_state& state = *outcome.state_;
    state.source = &source;
    // A finish anywhere inside the lambda, however deep, comes out of guarded as a fit_error, so
    // the steps within need no checks of their own between them.
    std::optional<fit_error> error = guarded([&] {
        const int Nc = request.Nc;
        const int No = request.No;
        // In the program's order, and the terms counted only for an Nc that
        // can be: the count takes a step per column.
        std::optional<fit_error> setup_error = check_columns(Nc);
        if (!setup_error) setup_error = check_order(No);
        if (!setup_error) setup_error = check_terms(Nc, No);
        if (setup_error) finish(setup_error->message, setup_error->reason);
        fit_setup& setup = state.setup;
        setup.Nc = Nc;
        setup.No = No;
        // The narrowing to int loses nothing, as check_terms has already limited the count.
        setup.terms = static_cast<int>(count_terms(Nc, No));
        if (Nc == 2) state.variable_names[0].resize(1); // "X1" becomes "X"
        state.coef.assign(static_cast<std::size_t>(setup.terms), 0.0);

        normal_sums gathered = first_pass(state, console, findings, request.passes);
        state.normal_matrix = std::move(gathered.matrix);
        state.normal_rhs = std::move(gathered.rhs);
        state.lines = gathered.lines;
        state.points = gathered.points;
        state.ranges = gathered.ranges;
        // Term 0 is the constant, so its right-hand side is the sum of Y.
        state.Y_centre = state.normal_rhs[0] / static_cast<double>(state.points);
        // Y_centre is taken from normal_rhs before this call, since the solver is then handed that
        // same vector.
        solve(state, findings);
        const comparison_totals totals = comparison_pass(state, console, findings, request.passes,
                                                         {request.write_comparison, {}});
        // The sums must be in the state before statistics reads them, and statistics must run
        // before result_of copies its figures.
        state.sums = totals.sums;
        state.lines = totals.lines;
        state.worst_printed = totals.worst_printed;
        note_in_place(findings, totals.written, {}, "ZANFO.OUT");
        statistics(state, findings, console);
        outcome.result_ = result_of(state);
        printed_advice(state, findings);
        influence_advice(
            influence_evidence_of(state), *totals.influence,
            [&](std::int64_t line) { return source.place(line); }, findings);
    });
    if (error) return std::move(*error);
    return outcome;
}

// Makes the second pass again with the settings of the fit, this time into folder, even if the fit
// was told not to write the file. The new totals are not stored, so the outcome keeps its figures;
// only the note on how the file was put in place reaches findings.
std::optional<fit_error> write_comparison(fit_outcome& outcome, const std::string& folder,
                                          finding_sink& findings, std::ostream& console) {
    run_state& state = *outcome.state_;
    return guarded([&] {
        // The fit's reading ended with its close; the second reading now
        // must meet the data that the fit read.
        if (const std::optional<source_failure> failed = state.source->open_again())
            finish(failed->message, failed->reason);
        // The fit's notes were said; a pass over the same points has none.
        finding_sink unused;
        const comparison_totals totals =
            comparison_pass(state, console, unused, outcome.passes_, {true, folder});
        note_in_place(findings, totals.written, folder, "ZANFO.OUT");
    });
}

std::optional<fit_error> write_code(const fit_outcome& outcome, const std::string& folder,
                                    finding_sink& findings, std::ostream& console) {
    const run_state& state = *outcome.state_;
    return guarded([&] {
        const file_written written =
            write_code(state.setup.Nc, state.setup.No, state.coef, state.variable_names,
                       state.source->identities(), console, folder);
        note_in_place(findings, written, folder, "ZANFO.COD");
    });
}

// The plot takes its Y range and band from the finished fit, so no data are read again.
std::optional<fit_error> write_plot(const fit_outcome& outcome, const std::string& folder,
                                    finding_sink& findings, std::ostream& console) {
    const run_state& state = *outcome.state_;
    const fit_setup& setup = state.setup;
    return guarded([&] {
        const plot_values plot{state.source->name(),
                               setup.Nc,
                               setup.No,
                               setup.terms,
                               state.stats.Ymin,
                               state.stats.Ymax,
                               outcome.result_.band_half_width};
        const file_written written = write_plot(plot, state.source->identities(), console, folder);
        note_in_place(findings, written, folder, "ZANFO.PLT");
    });
}

std::string code_text(const fit_outcome& outcome) {
    const run_state& state = *outcome.state_;
    return code_text(state.setup.Nc, state.setup.No, state.coef, state.variable_names);
}

// The checks stop at the first failure, so the terms are counted only for an Nc and No that
// passed.
bool is_fit_of(int Nc, int No, std::span<const double> coefficients) {
    return !check_columns(Nc) && !check_order(No) && !check_terms(Nc, No) &&
           coefficients.size() == static_cast<std::size_t>(count_terms(Nc, No));
}

// Does not check its arguments: Nc must be 2 to 5, as a row of cells has room for four variables,
// and Yfit needs a place for every row of X. is_fit_of tests whether Nc, No and the coefficients
// belong together.
void predict(int Nc, int No, std::span<const double> coefficients, const point_arrays& X,
             std::span<double> Yfit) {
    constexpr std::size_t block = 8;
    std::array<std::array<double, 4>, block> cells{};
    // Slots beyond the last variable keep this 1.0 throughout: with Nc 3 only the first two are
    // overwritten.
    for (auto& c : cells) c = {1.0, 1.0, 1.0, 1.0};
    const auto variables = static_cast<std::size_t>(Nc - 1);
    // A negative row count becomes 0, so that the cast cannot turn it into a huge one.
    const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(X.rows, 0));
    for (std::size_t at = 0; at < rows; at += block) {
        // The last block may be short: 20 rows are evaluated as 8, 8 and 4, and the spans are cut
        // to n so that cells left from the block before are not used.
        const std::size_t n = std::min(block, rows - at);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t v = 0; v < variables; ++v)
                cells[i][v] = X.at(v + 1, static_cast<std::int64_t>(at + i));
        eval_fit_block(std::span(cells.data(), n), coefficients, Nc, No, Yfit.subspan(at, n));
    }
}

std::vector<double> normal_inverse(const fit_outcome& outcome) {
    const run_state& state = *outcome.state_;
    // The matrix the coefficients were solved from: its inverse is the
    // covariance (over the residual variance) of the coefficients as reported.
    return normal_inverse(state.kept_matrix, state.setup.terms);
}

// Nc, No and the number of coefficients already agree here, since fit checked and sized them; only
// Yfit must be large enough for the rows of X.
void predict(const fit_outcome& outcome, const point_arrays& X, std::span<double> Yfit) {
    const run_state& state = *outcome.state_;
    predict(state.setup.Nc, state.setup.No, state.coef, X, Yfit);
}

std::string_view program_version() { return version_text; }

void remove_result_temporaries() { remove_temporary_files(); }

} // namespace zanfo
