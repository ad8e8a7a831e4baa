#include "driver/run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <unistd.h>

#include "assess/fit_advice.hpp"
#include "assess/fit_statistics.hpp"
#include "assess/t95.hpp"
#include "base/compact_exponents.hpp"
#include "base/console_output.hpp"
#include "base/contraction_canary.hpp"
#include "base/finish.hpp"
#include "base/format_number.hpp"
#include "base/memory_reserve.hpp"
#include "base/result_file.hpp"
#include "base/thread_count.hpp"
#include "base/version.hpp"
#include "driver/data_passes.hpp"
#include "driver/run_state.hpp"
#include "fit/gauss_solve.hpp"
#include "fit/normal_equations.hpp"
#include "fit/term_layout.hpp"
#include "input/scan_number.hpp"
#include "writers/write_code.hpp"
#include "writers/write_plot.hpp"

namespace zanfo {
namespace {

constexpr const char* usage_text = "wrong number of parameters specified... try\n"
                                   "  ZANFO d:\\path\\filename.ext Nc No\n"
                                   "filename.ext must contain the data in columns\n"
                                   "  a line beginning with * will be ignored\n"
                                   "  a line beginning with $ will terminate reading\n"
                                   "Nc is the number columns of data (must be 2-5)\n"
                                   "  if Nc=2 the data file must contain Y,X\n"
                                   "  if Nc=3 the data file must contain Y,X1,X2\n"
                                   "  if Nc=4 the data file must contain Y,X1,X2,X3\n"
                                   "  if Nc=5 the data file must contain Y,X1,X2,X3,X4\n"
                                   "No is the order of the expansion (must be at least 1)\n"
                                   "  if No=1 then Y=C1+C2*X\n"
                                   "  if Nc=2 then Y=C1+C2*X+C3*X\u00b2\n";

std::string upper_case(std::string_view text) {
    std::string upper(text.size(), ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return upper;
}

// Each line of a reason as one line of the error stream.
void report_reason(std::string_view reason, std::ostream& errors) {
    while (!reason.empty()) {
        const std::size_t end = std::min(reason.find('\n'), reason.size());
        errors << "zanfo: " << reason.substr(0, end) << '\n';
        reason.remove_prefix(std::min(end + 1, reason.size()));
    }
    errors << std::flush;
}

// Built in place: g++ 12 warns falsely (-Wrestrict) on "\"" + std::string(text) when it inlines.
std::string quoted_argument(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

// A command-line integer is read up to its last digit; what follows (the
// ".5" of "2.5", the "x" of "3x") is ignored, which is worth a word.
std::string leftover_note(std::string_view name, std::string_view text, int value,
                          const char* rest) {
    std::string_view left = rest;
    while (!left.empty() && (left.back() == ' ' || left.back() == '\t')) left.remove_suffix(1);
    if (left.empty()) return {};
    return std::string(name) + " " + quoted_argument(text) + " is read as " +
           std::to_string(value) + ", and " + quoted_argument(left) +
           " after its digits is ignored\n";
}

std::string Nc_range_reason(int Nc, std::string_view text) {
    std::string reason = "Nc is " + std::to_string(Nc);
    if (text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9')
        reason += " (" + quoted_argument(text) + " is octal)";
    return reason + ", but it must be 2 to 5: Nc counts the Y column too, so a file of Y and one "
                    "variable is Nc 2, and one of Y and four variables Nc 5";
}

void start_up(run_state& state, std::span<char* const> args, std::ostream& console,
              std::ostream& errors) {
    console << "ZANFO/" << version_text
            << ": binomial expansion curve-fitter -> Y(X1,X2,...)=...\n"
               "  (c) the ZANFO authors\n";
    if (args.size() != 4) {
        console << usage_text;
        finish("");
    }
    fit_setup& setup = state.setup;
    setup.data_path = upper_case(args[1]);
    console << "file=" << setup.data_path << std::flush;
    // The path is opened as typed: on a case-sensitive file system the
    // upper-cased text may name no file at all.
    if (state.data.open(args[1]) != open_status::ok) {
        const std::string_view kind = state.data.not_regular_kind();
        if (!kind.empty())
            finish("can't open data file",
                   std::string(args[1]) + ": " + std::string(kind) +
                       ", but the data are read twice, so they must be in a regular file; save "
                       "them to a file first");
        finish("can't open data file", args[1], state.data.error());
    }
    // The file read, not whatever the name leads to by the time the result
    // files are written.
    state.data_identity = state.data.identity();

    // Notes on the integers wait for the end of the start-up line, so that
    // on a terminal they do not split it.
    std::string notes;
    console << ", columns=" << args[2] << std::flush;
    const char* rest = nullptr;
    const std::optional<int> Nc = scan_int(args[2], rest);
    if (!Nc)
        finish("scan error on Nc", "Nc " + quoted_argument(args[2]) +
                                       " does not begin with a number; give the count of data "
                                       "columns, Y included: 2 to 5");
    notes += leftover_note("Nc", args[2], *Nc, rest);
    if (*Nc < 2 || *Nc > 5)
        finish("number of independent variables must be 2-5",
               notes + Nc_range_reason(*Nc, args[2]));
    setup.Nc = *Nc;
    if (setup.Nc == 2) state.variable_names[0].resize(1); // "X1" becomes "X"

    console << ", order=" << args[3] << std::flush;
    const std::optional<int> No = scan_int(args[3], rest);
    if (!No)
        finish("scan error on No", notes + "No " + quoted_argument(args[3]) +
                                       " does not begin with a number; give the order of the "
                                       "polynomial, 0 or more");
    notes += leftover_note("No", args[3], *No, rest);
    if (*No < 0) finish("No must be at least 0", notes);
    // Order 0 is accepted although the usage text starts at 1: it gives the constant fit.
    setup.No = *No;

    const term_count count = count_terms(setup.Nc, setup.No);
    console << ", terms=" << term_count_text(count) << '\n' << std::flush;
    report_reason(notes, errors);
    if (count > static_cast<term_count>(max_terms)) finish("number of terms must not exceed 90");
    setup.terms = static_cast<int>(count);

    try {
        const auto n = static_cast<std::size_t>(setup.terms);
        state.coef.assign(n, 0.0);
        state.normal_matrix.assign(n * n, 0.0);
        state.normal_rhs.assign(n, 0.0);
    } catch (const std::bad_alloc&) {
        finish("can't allocate memory");
    }
}

fit_evidence evidence_of(const run_state& state) {
    return {state.setup.Nc,  state.setup.No, state.points,        state.kept_matrix,
            state.condition, state.ranges,   state.variable_names};
}

void advise(std::ostream& errors, const std::string& advice) {
    if (!advice.empty()) errors << advice << '\n' << std::flush;
}

[[noreturn]] void solver_failed(const run_state& state, std::ostream& errors,
                                solve_failure failure) {
    advise(errors, solver_failure_advice(evidence_of(state), failure));
    finish("linear equations solver failed");
}

void solve(run_state& state, std::ostream& errors) {
    complete_normals(state.normal_matrix, state.setup.terms);
    // Sums that overflowed can still solve to finite numbers (an infinite
    // pivot zeroes its coefficient), which would pass for a fit of the data.
    for (const double a : state.normal_matrix)
        if (!std::isfinite(a)) solver_failed(state, errors, solve_failure::matrix_not_finite);
    for (const double b : state.normal_rhs)
        if (!std::isfinite(b)) solver_failed(state, errors, solve_failure::rhs_not_finite);
    // The solver reduces the matrix in place; its condition is judged on a copy.
    state.kept_matrix = state.normal_matrix;
    state.condition = estimate_condition(state.kept_matrix, state.setup.terms);
    if (gauss_solve(state.normal_matrix, state.normal_rhs, state.coef, state.setup.terms) !=
        solve_status::solved)
        solver_failed(state, errors, solve_failure::pivot_below_tolerance);
    // An overflow in the sums or the solve leaves no usable fit either.
    for (const double c : state.coef)
        if (!std::isfinite(c)) solver_failed(state, errors, solve_failure::coefficients_not_finite);
    advise(errors, condition_advice(evidence_of(state)));
    advise(errors, variables_advice(evidence_of(state)));
    state.printed =
        make_printed_fit(state.setup.Nc, state.setup.No, state.coef, state.ranges, state.points);
}

void statistics(run_state& state, std::ostream& console, std::ostream& errors) {
    const fit_statistics_result result =
        fit_statistics(state.sums, state.points, state.setup.terms);
    if (result.status == stats_status::singular) {
        advise(errors, singular_advice(evidence_of(state), state.sums));
        finish("data set is singular");
    }
    if (result.status == stats_status::not_finite) finish("error statistics not finite");
    state.stats = result.stats;
    advise(errors, statistics_advice(state.sums));
    advise(errors, values_advice(evidence_of(state)));
    const fit_stats& s = state.stats;

    char rms[number_text_size];
    char bias[number_text_size];
    char Fvalue[number_text_size];
    format_number(s.rms, rms);
    format_number(s.bias, bias);
    format_number(s.Fvalue, Fvalue);
    char* const line = state.line_buffer.data();
    std::snprintf(line, state.line_buffer.size(), "error: rms=%s, bias=%s, F-value=%s", rms, bias,
                  Fvalue);
    compact_exponents(line);
    console << line << '\n';
}

void write_results(const run_state& state, std::ostream& console, std::ostream& errors) {
    const fit_setup& setup = state.setup;
    write_code(setup.Nc, setup.No, state.coef, state.variable_names, state.data_identity, console);
    advise(errors, printed_fit_advice(evidence_of(state), state.worst_printed, state.stats.rms,
                                      state.sums));
    const plot_values plot{setup.data_path,
                           setup.Nc,
                           setup.No,
                           setup.terms,
                           state.stats.Ymin,
                           state.stats.Ymax,
                           t95(state.points - setup.terms) * state.stats.rms};
    write_plot(plot, state.data_identity, console);
}

// The report is the run's result as much as the files are: a console that
// could not take it all (a full disk, a closed pipe) fails the run.
int checked(int status, std::ostream& console, std::ostream& errors) {
    console.flush();
    if (console) return status;
    const std::string reason = failure_reason(console);
    errors << "zanfo: can't write to standard output";
    if (!reason.empty()) errors << ": " << reason;
    errors << '\n' << std::flush;
    return 1;
}

// What failed() adds for "can't allocate memory", as one text for a run
// that has no memory left to unwind with (see memory_reserve).
constexpr std::string_view out_of_memory_report =
    "\ncan't allocate memory\nAbnormal program termination\n";

int failed(std::string_view message, std::string_view reason, std::ostream& console,
           std::ostream& errors) {
    console << '\n' << message << "\nAbnormal program termination\n";
    const int status = checked(1, console, errors);
    // After the message, so that on a terminal the reason follows what it explains.
    report_reason(reason, errors);
    return status;
}

// The thread count of the options, or ZANFO_THREADS, or the CPUs the
// process may use; a setting that cannot be used is said on errors.
pass_options passes_of(const run_options& options, std::ostream& errors) {
    pass_options passes;
    if (options.piece_size > 0) passes.piece_size = options.piece_size;
    if (options.threads > 0) {
        passes.threads = std::min(options.threads, max_threads);
        return passes;
    }
    const thread_choice choice = choose_threads(std::getenv("ZANFO_THREADS"), available_cpus());
    if (!choice.warning.empty()) errors << "zanfo: " << choice.warning << '\n' << std::flush;
    passes.threads = choice.threads;
    return passes;
}

} // namespace

int run(std::span<char* const> args, std::ostream& console, std::ostream& errors) {
    return run(args, console, errors, run_options{});
}

int run(std::span<char* const> args, std::ostream& console, std::ostream& errors,
        const run_options& options) {
    const memory_reserve reserve(console, out_of_memory_report);
    const result_notes notes(errors);
    if (!products_round_separately())
        errors << "zanfo: warning: this build fuses or widens floating-point products, so its "
                  "results differ from those of other machines\n";
    const pass_options passes = passes_of(options, errors);
    try {
        run_state state;
        start_up(state, args, console, errors);
        first_pass(state, console, errors, passes);
        solve(state, errors);
        comparison_pass(state, console, errors, passes);
        statistics(state, console, errors);
        write_results(state, console, errors);
        finish("");
    } catch (const run_end& end) { // every file is closed by now
        if (end.message.empty()) return checked(0, console, errors);
        return failed(end.message, end.reason, console, errors);
    } catch (const std::bad_alloc&) {
        // Wherever memory ran out; by now it is released, and every file closed.
        return failed("can't allocate memory", "", console, errors);
    }
}

int run_on_standard_streams(std::span<char* const> args) {
    console_buffer out(STDOUT_FILENO);
    std::ostream console(&out);
    return run(args, console, std::cerr);
}

} // namespace zanfo
