#include "driver/fit_session.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <streambuf>

#include "assess/fit_advice.hpp"
#include "assess/fit_statistics.hpp"
#include "assess/t95.hpp"
#include "base/compact_exponents.hpp"
#include "base/contraction_canary.hpp"
#include "base/finish.hpp"
#include "base/format_number.hpp"
#include "base/result_file.hpp"
#include "base/result_path.hpp"
#include "base/thread_count.hpp"
#include "driver/data_passes.hpp"
#include "driver/run_state.hpp"
#include "fit/basis.hpp"
#include "fit/gauss_solve.hpp"
#include "fit/normal_equations.hpp"
#include "fit/term_layout.hpp"
#include "writers/write_code.hpp"
#include "writers/write_plot.hpp"

namespace zanfo {
namespace {

std::string upper_case(std::string_view text) {
    std::string upper(text.size(), ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return upper;
}

// The finding of a result file written in place; empty when it was not.
std::string in_place_finding(const file_written& written, const std::string& folder,
                             const char* file) {
    if (!written.in_place) return {};
    return "zanfo: " + in_place_note(result_path(folder, file), written.rename_error);
}

// What the plot script names as the data file of a fit of arrays.
constexpr const char* arrays_path = "(ARRAYS)";

void note_finding(std::vector<finding>& findings, std::ostream* echo, finding_kind kind,
                  const std::string& text) {
    if (text.empty()) return;
    findings.push_back({kind, text, 0});
    if (echo != nullptr) *echo << text << '\n' << std::flush;
}

// The error stream of the passes: each line they write there is a finding
// on the data, said as it comes.
class finding_buffer : public std::streambuf {
  public:
    finding_buffer(std::vector<finding>& findings, std::ostream* echo)
        : findings_(findings), echo_(echo) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (traits_type::to_char_type(c) == '\n') {
            note_finding(findings_, echo_, finding_kind::data, line_);
            line_.clear();
        } else {
            line_ += traits_type::to_char_type(c);
        }
        return c;
    }

  private:
    std::vector<finding>& findings_;
    std::ostream* echo_;
    std::string line_;
};

// Runs a step of the session: the end of the run that a step meets comes
// back as the program's message and reason.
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

fit_evidence evidence_of(const run_state& state) {
    return {state.setup.Nc,  state.setup.No, state.points,        state.kept_matrix,
            state.condition, state.ranges,   state.variable_names};
}

pass_options passes_of(const fit_options& options, unsigned threads) {
    pass_options passes;
    passes.threads = threads;
    if (options.piece_size > 0) passes.piece_size = options.piece_size;
    if (options.piece_rows > 0) passes.piece_rows = options.piece_rows;
    return passes;
}

} // namespace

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

std::optional<fit_error> check_terms(int Nc, int No) {
    if (count_terms(Nc, No) <= static_cast<term_count>(max_terms)) return std::nullopt;
    return fit_error{"number of terms must not exceed 90", ""};
}

fit_session::fit_session(std::ostream* console, std::ostream* errors)
    : console_(console != nullptr ? console : &discard_), errors_(errors),
      state_(std::make_unique<run_state>()) {}

fit_session::~fit_session() = default;

void fit_session::add_finding(finding_kind kind, const std::string& text) {
    note_finding(findings_, errors_, kind, text);
}

void fit_session::add_findings(finding_kind kind, const std::string& lines) {
    std::string_view rest = lines;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        add_finding(kind, std::string(rest.substr(0, end)));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
}

void fit_session::prepare(const fit_options& options) {
    prepared_ = true;
    options_ = options;
    if (!products_round_separately())
        add_finding(finding_kind::build,
                    "zanfo: warning: this build fuses or widens floating-point products, so its "
                    "results differ from those of other machines");
    if (options.threads > 0) {
        threads_ = std::min(options.threads, max_threads);
        return;
    }
    const thread_choice choice = choose_threads(std::getenv("ZANFO_THREADS"), available_cpus());
    if (!choice.warning.empty()) add_finding(finding_kind::threads, "zanfo: " + choice.warning);
    threads_ = choice.threads;
}

std::optional<fit_error> fit_session::open_file(const char* path) {
    run_state& state = *state_;
    data_path_ = path;
    state.setup.data_path = upper_case(path);
    if (state.data.open(path) == open_status::ok) {
        // The file read, not whatever the name leads to by the time the
        // result files are written.
        state.data_identity = state.data.identity();
        return std::nullopt;
    }
    const std::string_view kind = state.data.not_regular_kind();
    if (!kind.empty())
        return fit_error{"can't open data file",
                         std::string(path) + ": " + std::string(kind) +
                             ", but the data are read twice, so they must be in a regular file; "
                             "save them to a file first"};
    return guarded([&] { finish("can't open data file", path, state.data.error()); });
}

const std::string& fit_session::data_path() const { return state_->setup.data_path; }

void fit_session::use_arrays(const point_arrays& arrays) {
    state_->arrays = arrays;
    state_->setup.data_path = arrays_path;
}

std::optional<fit_error> fit_session::fit(int Nc, int No, bool write_comparison) {
    if (!prepared_) prepare(options_);
    run_state& state = *state_;
    fit_setup& setup = state.setup;
    const pass_options passes = passes_of(options_, threads_);
    finding_buffer noted(findings_, errors_);
    std::ostream notes(&noted);
    notes.exceptions(std::ios::badbit); // memory that runs out there ends the run
    return guarded([&] {
        // In the program's order, and the terms counted only for an Nc that
        // can be: the count takes a step per column.
        std::optional<fit_error> setup_error = check_columns(Nc);
        if (!setup_error) setup_error = check_order(No);
        if (!setup_error) setup_error = check_terms(Nc, No);
        if (setup_error) finish(setup_error->message, setup_error->reason);
        setup.Nc = Nc;
        setup.No = No;
        setup.terms = static_cast<int>(count_terms(Nc, No));
        if (Nc == 2) state.variable_names[0].resize(1); // "X1" becomes "X"
        const auto n = static_cast<std::size_t>(setup.terms);
        state.coef.assign(n, 0.0);
        state.normal_matrix.assign(n * n, 0.0);
        state.normal_rhs.assign(n, 0.0);

        first_pass(state, *console_, notes, passes);
        solve();
        const file_written written =
            comparison_pass(state, *console_, notes, passes, {write_comparison, {}});
        add_finding(finding_kind::files, in_place_finding(written, {}, "ZANFO.OUT"));
        statistics();
        keep_result();
    });
}

void fit_session::keep_result() {
    const run_state& state = *state_;
    const fit_setup& setup = state.setup;
    result_ = fit_result{};
    result_.Nc = setup.Nc;
    result_.No = setup.No;
    result_.terms = setup.terms;
    result_.coefficients = state.coef;
    result_.powers = term_layout(setup.Nc, setup.No);
    result_.lines = state.lines;
    result_.points = state.points;
    result_.rms = state.stats.rms;
    result_.bias = state.stats.bias;
    result_.Fvalue = state.stats.Fvalue;
    result_.t_factor = t95(state.points - setup.terms);
    result_.band_half_width = result_.t_factor * state.stats.rms;
    result_.condition = state.condition.estimate;
    result_.Ymin = state.stats.Ymin;
    result_.Ymax = state.stats.Ymax;
    // Kept back from errors: the program says it once ZANFO.COD is written.
    printed_advice_ =
        printed_fit_advice(evidence_of(state), state.worst_printed, state.stats.rms, state.sums);
    if (!printed_advice_.empty()) findings_.push_back({finding_kind::printed, printed_advice_, 0});
}

void fit_session::solve() {
    run_state& state = *state_;
    const auto failed = [&](solve_failure failure) {
        add_findings(finding_kind::solver, solver_failure_advice(evidence_of(state), failure));
        finish("linear equations solver failed");
    };
    complete_normals(state.normal_matrix, state.setup.terms);
    // Sums that overflowed can still solve to finite numbers (an infinite
    // pivot zeroes its coefficient), which would pass for a fit of the data.
    for (const double a : state.normal_matrix)
        if (!std::isfinite(a)) failed(solve_failure::matrix_not_finite);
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
    add_findings(finding_kind::condition, condition_advice(evidence_of(state)));
    add_findings(finding_kind::values, variables_advice(evidence_of(state)));
    state.printed =
        make_printed_fit(state.setup.Nc, state.setup.No, state.coef, state.ranges, state.points);
}

void fit_session::statistics() {
    run_state& state = *state_;
    const fit_statistics_result result =
        fit_statistics(state.sums, state.points, state.setup.terms);
    if (result.status == stats_status::singular) {
        add_findings(finding_kind::statistics, singular_advice(evidence_of(state), state.sums));
        finish("data set is singular");
    }
    if (result.status == stats_status::not_finite) finish("error statistics not finite");
    state.stats = result.stats;
    add_findings(finding_kind::statistics, statistics_advice(state.sums));
    add_findings(finding_kind::values, values_advice(evidence_of(state)));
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
    *console_ << line << '\n';
}

std::string fit_session::code_text() const {
    const run_state& state = *state_;
    return zanfo::code_text(state.setup.Nc, state.setup.No, state.coef, state.variable_names);
}

std::optional<fit_error> fit_session::write_comparison(const std::string& folder) {
    run_state& state = *state_;
    return guarded([&] {
        if (!state.arrays) {
            // The fit's reading of the file ended with its close; the second
            // reading now must meet the file that the fit read.
            const file_stamp then = state.data.stamp_at_open();
            const std::optional<file_identity> identity = state.data_identity;
            if (state.data.open(data_path_.c_str()) != open_status::ok)
                finish("can't open data file", data_path_, state.data.error());
            const std::optional<file_identity> now = state.data.identity();
            const bool same_file =
                now && identity && now->device == identity->device && now->inode == identity->inode;
            if (!same_file || state.data.stamp_at_open() != then)
                finish("data file changed during the run",
                       "the data file changed since the fit read it; fit it again");
        }
        const comparison_sums fitted = state.sums;
        const std::int64_t lines = state.lines;
        const pass_options passes = passes_of(options_, threads_);
        // The fit's notes were said; a pass over the same points has none.
        std::ostream unused(nullptr);
        const file_written written =
            comparison_pass(state, *console_, unused, passes, {true, folder});
        add_finding(finding_kind::files, in_place_finding(written, folder, "ZANFO.OUT"));
        state.sums = fitted;
        state.lines = lines;
    });
}

std::optional<fit_error> fit_session::write_code(const std::string& folder) {
    const run_state& state = *state_;
    std::optional<fit_error> error = guarded([&] {
        const file_written written =
            zanfo::write_code(state.setup.Nc, state.setup.No, state.coef, state.variable_names,
                              state.data_identity, *console_, folder);
        add_finding(finding_kind::files, in_place_finding(written, folder, "ZANFO.COD"));
    });
    if (!error && !printed_said_ && !printed_advice_.empty() && errors_ != nullptr)
        *errors_ << printed_advice_ << '\n' << std::flush;
    if (!error) printed_said_ = true;
    return error;
}

std::optional<fit_error> fit_session::write_plot(const std::string& folder) {
    const run_state& state = *state_;
    const fit_setup& setup = state.setup;
    return guarded([&] {
        const plot_values plot{setup.data_path,
                               setup.Nc,
                               setup.No,
                               setup.terms,
                               state.stats.Ymin,
                               state.stats.Ymax,
                               result_.band_half_width};
        const file_written written =
            zanfo::write_plot(plot, state.data_identity, *console_, folder);
        add_finding(finding_kind::files, in_place_finding(written, folder, "ZANFO.PLT"));
    });
}

void fit_session::predict(const point_arrays& X, std::span<double> Yfit) const {
    const run_state& state = *state_;
    constexpr std::size_t block = 8;
    std::array<std::array<double, 4>, block> cells{};
    for (auto& c : cells) c = {1.0, 1.0, 1.0, 1.0};
    const auto variables = static_cast<std::size_t>(state.setup.Nc - 1);
    const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(X.rows, 0));
    for (std::size_t at = 0; at < rows; at += block) {
        const std::size_t n = std::min(block, rows - at);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t v = 0; v < variables; ++v)
                cells[i][v] = X.at(v + 1, static_cast<std::int64_t>(at + i));
        eval_fit_block(std::span(cells.data(), n), state.coef, state.setup.Nc, state.setup.No,
                       Yfit.subspan(at, n));
    }
}

} // namespace zanfo
