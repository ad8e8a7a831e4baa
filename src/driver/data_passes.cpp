#include "driver/data_passes.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "base/finish.hpp"
#include "driver/parallel_passes.hpp"
#include "fit/basis.hpp"
#include "fit/normal_equations.hpp"
#include "input/line_notes.hpp"
#include "input/refusal_reason.hpp"
#include "input/scan_number.hpp"
#include "writers/write_comparison.hpp"

namespace zanfo {

namespace {

line_context context_of(const data_reader& data) {
    return line_context{data.line_was_cut(), data.cut_text(), data.nul_column()};
}

} // namespace

void note_early_end(run_state& state, early_end why, std::int64_t line, std::int64_t from) {
    const file_rest rest = state.data.rest_from(from);
    if (rest.text_lines > 0) state.early_end = explain_early_end(why, line, rest);
}

namespace {

void note_end_of_data(run_state& state) {
    const data_reader& data = state.data;
    if (data.end_of_data_kind() == data_end::nul_line)
        note_early_end(state, early_end::nul_line, state.lines + 1, data.end_of_data_offset());
    else if (data.end_of_data_kind() == data_end::ctrl_z)
        note_early_end(state, early_end::ctrl_z, state.lines, data.end_of_data_offset() + 1);
}

} // namespace

void report_pass_notes(run_state& state, std::ostream& errors) {
    report_notes(state.notes, errors);
    if (!state.early_end.empty()) errors << "zanfo: " << state.early_end << '\n';
    state.notes = data_notes{};
    state.early_end.clear();
}

std::string describe_change(const run_state& state, std::int64_t points_met) {
    const std::optional<file_stamp> now = state.data.stamp_now();
    const file_stamp& then = state.data.stamp_at_open();
    std::string change;
    if (now && now->size != then.size)
        change = "its size went from " + std::to_string(then.size) + " to " +
                 std::to_string(now->size) + " bytes";
    else if (now && *now != then)
        change = "it was written to (its modification time moved)";
    if (points_met != state.points)
        change += (change.empty() ? "" : ", and ") + std::string("the second reading met ") +
                  std::to_string(points_met) + " points where the first met " +
                  std::to_string(state.points);
    if (change.empty()) return change;
    return "the data file changed while the run read it: " + change +
           "; the fit and ZANFO.OUT would describe different data, so run again on a copy "
           "that nothing writes to";
}

void refuse_line(run_state& state, std::string_view line, std::int64_t number,
                 const line_context& context, std::int64_t behind, std::ostream& console,
                 std::ostream& errors) {
    // What was noted so far may be what explains the refusal.
    if (state.noting) report_pass_notes(state, errors);
    const bool last_line = state.data.rest_from(behind, true).text_lines == 0;
    std::string reason = explain_refused_line(line, number, state.setup.Nc, context, last_line);
    if (!state.noting) {
        const std::string change = describe_change(state, state.points);
        if (!change.empty()) reason = change + '\n' + reason;
    }
    console << line << '\n';
    std::snprintf(state.line_buffer.data(), state.line_buffer.size(), "scan error on line %lld",
                  static_cast<long long>(number));
    finish(state.line_buffer.data(), reason);
}

void end_on_fit_not_finite(std::int64_t number, run_state& state) {
    std::snprintf(state.line_buffer.data(), state.line_buffer.size(),
                  "fitted value not finite on line %lld", static_cast<long long>(number));
    finish(state.line_buffer.data());
}

namespace {

// The ways out of the line loop other than an observation, apart from it so
// that the loop itself stays small.
[[gnu::noinline]] bool end_of_lines(run_state& state, line_status status) {
    if (status == line_status::read_error)
        finish("can't read data file", state.data.path(), state.data.error());
    if (state.noting) note_end_of_data(state);
    return false;
}

[[gnu::noinline]] bool end_at_dollar(run_state& state, std::string_view line) {
    if (state.noting && looks_like_a_value(line))
        note_early_end(state, early_end::dollar_line, state.lines, state.data.position());
    return false;
}

[[gnu::noinline]] void note_other_line(run_state& state, std::string_view line, slot_mask filled) {
    note_line(state.notes, state.lines, line, state.setup.Nc, context_of(state.data), filled);
}

[[noreturn, gnu::noinline]] void refuse_read_line(run_state& state, std::string_view line,
                                                  std::ostream& console, std::ostream& errors) {
    refuse_line(state, line, state.lines, context_of(state.data), state.data.position(), console,
                errors);
}

} // namespace

// The next observation of the current pass into state.Y and state.X; false
// at the end of the data (end of file, a "$" line, or a line starting with
// a NUL). Counts every line read in state.lines. A data line that does not
// scan is echoed and ends the run, its reason for errors. While
// state.noting, the lines are noted in state.notes, and data that end
// before their file in state.early_end. Inlined into both passes: it is
// their inner loop.
// before_end runs first where a line ends the run, so that what the pass
// holds back of the lines before it comes first.
template <class BeforeEnd>
[[gnu::always_inline]] inline bool next_observation(run_state& state, std::ostream& console,
                                                    std::ostream& errors, BeforeEnd&& before_end) {
    std::string_view line;
    for (;;) {
        const line_status status = state.data.read_line(line);
        if (status != line_status::line) [[unlikely]] {
            if (status == line_status::read_error) before_end();
            return end_of_lines(state, status);
        }
        ++state.lines;
        // A NUL stands behind every line, so an empty one has it first.
        const char first = line.data()[0];
        if (first == '*') continue;
        if (first == '$') [[unlikely]]
            return end_at_dollar(state, line);
        const slot_mask filled = scan_terminated_data_line(line, state.Y, state.X, state.Y_text);
        const slot_mask needed = needed_slots(state.setup.Nc);
        if (filled == needed && !state.data.line_was_cut() && state.data.nul_column() == 0)
            [[likely]] {
            if (state.noting) note_plain_line(state.notes, state.lines, state.setup.Nc);
            return true;
        }
        if ((filled & needed) != needed) {
            before_end();
            refuse_read_line(state, line, console, errors);
        }
        if (state.noting) note_other_line(state, line, filled);
        return true;
    }
}

namespace {

// The loop of the first pass for Vars variables.
template <std::size_t Vars>
void accumulate_pass(run_state& state, std::ostream& console, std::ostream& errors,
                     normal_accumulator& sums) {
    data_ranges ranges = state.ranges; // a local, to stay in registers across the calls
    while (next_observation(state, console, errors, [] {})) {
        ++state.points;
        sums.add(state.Y, state.X);
        widen<Vars>(ranges, state.X);
    }
    state.ranges = ranges;
}

void accumulate_any(run_state& state, std::ostream& console, std::ostream& errors,
                    normal_accumulator& sums) {
    switch (state.setup.Nc) {
    case 2:
        accumulate_pass<1>(state, console, errors, sums);
        break;
    case 3:
        accumulate_pass<2>(state, console, errors, sums);
        break;
    case 4:
        accumulate_pass<3>(state, console, errors, sums);
        break;
    default:
        accumulate_pass<4>(state, console, errors, sums);
        break;
    }
}

} // namespace

void first_pass(run_state& state, std::ostream& console, std::ostream& errors,
                const pass_options& options) {
    const fit_setup& setup = state.setup;
    clear_normals(state.normal_matrix, state.normal_rhs, setup.terms);
    console << "reading data file\n";
    state.noting = true;
    if (options.threads > 1) {
        parallel_first_pass(state, console, errors, options);
    } else {
        normal_accumulator sums(state.normal_matrix, state.normal_rhs, setup.Nc, setup.No);
        accumulate_any(state, console, errors, sums);
        sums.flush();
    }
    state.noting = false;
    report_pass_notes(state, errors);
    console << state.lines << " lines " << state.points << " points\n";
    if (state.points < setup.terms) {
        const int variables = setup.Nc - 1;
        finish("insufficient data: points<terms",
               std::to_string(state.points) + (state.points == 1 ? " point was" : " points were") +
                   " accepted, but order " + std::to_string(setup.No) + " in " +
                   std::to_string(variables) + (variables == 1 ? " variable" : " variables") +
                   " has " + std::to_string(setup.terms) +
                   " terms and needs at least as many "
                   "points; give more data or a lower order");
    }
}

bool evaluate_waiting(const run_state& state, std::span<const variable_cells> X, double squares,
                      std::span<double> Yfit, std::span<double> Yprinted) {
    const fit_setup& setup = state.setup;
    const printed_fit& printed = state.printed;
    const bool check = printed_check_open(printed, squares);
    if (check)
        eval_fit_block_pair(X, state.coef, printed.coef, setup.Nc, setup.No, Yfit, Yprinted);
    else
        eval_fit_block(X, state.coef, setup.Nc, setup.No, Yfit);
    return check;
}

void comparison_pass(run_state& state, std::ostream& console, std::ostream& errors,
                     const pass_options& options) {
    comparison_writer out;
    out.create(state.data_identity, console);
    // The pieces are read at their places in the file, but the rewind
    // comes first all the same: a file that cannot be read again fails here.
    if (!state.data.rewind()) finish("can't read data file", state.data.path(), state.data.error());
    state.lines = 0;
    if (options.threads > 1) {
        parallel_comparison_pass(state, out, console, errors, options);
        out.close();
        state.data.close();
        return;
    }
    // Observations wait in small blocks so that their fits are evaluated
    // together; each is then taken in file order as before.
    constexpr std::size_t block = 8;
    std::array<variable_cells, block> X;
    std::array<double, block> Ys;
    std::array<short_decimal, block> Y_texts;
    std::array<double, block> Yfits;
    std::array<std::int64_t, block> line_numbers;
    std::size_t pending = 0;
    std::array<double, block> Yprinted;
    const printed_fit& printed = state.printed;
    const auto take_pending = [&] {
        // The code file's coefficients are summed beside the fit's until the
        // residuals so far clear the rest of the pass.
        const double squares = state.sums.rms;
        const bool check =
            evaluate_waiting(state, std::span(X.data(), pending), squares,
                             std::span(Yfits.data(), pending), std::span(Yprinted.data(), pending));
        for (std::size_t i = 0; i < pending; ++i) {
            // Finite coefficients can still overflow at a data point; the line
            // is not written, so the file never shows an INF or NAN.
            if (!std::isfinite(Yfits[i])) end_on_fit_not_finite(line_numbers[i], state);
            if (check && needs_printed_sum(printed, Yfits[i], squares))
                note_printed(Yfits[i], Yprinted[i], line_numbers[i], state.worst_printed);
            add_observation(state.sums, Ys[i], Yfits[i]);
            out.add(Ys[i], Y_texts[i], Yfits[i]);
        }
        pending = 0;
    };
    // A run that ends in this pass leaves the earlier ZANFO.OUT; but a line
    // that ends it comes after the observations still waiting, and a fit not
    // finite among them ends it first. The fit is made of the points of
    // pass 1; a second reading that meets others (a file appended to or
    // rewritten meanwhile) ends the run.
    std::int64_t points_met = 0;
    const auto end_if_changed = [&] {
        const std::string change = describe_change(state, points_met);
        if (!change.empty()) finish("data file changed during the run", change);
    };
    while (next_observation(state, console, errors, take_pending)) {
        if (++points_met > state.points) end_if_changed();
        X[pending] = state.X;
        Ys[pending] = state.Y;
        Y_texts[pending] = state.Y_text;
        line_numbers[pending] = state.lines;
        if (++pending == block) take_pending();
    }
    take_pending();
    end_if_changed();
    out.close();
    state.data.close();
}

} // namespace zanfo
