#include "driver/pass_end.hpp"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/finish.hpp"
#include "input/line_notes.hpp"
#include "input/refusal_reason.hpp"

namespace zanfo {
namespace {

// Why the data file no longer reads as it did, when the second reading met
// points_met points; empty when nothing shows a change.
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

// What looks like a failure of the data may be a file that changed under
// the run: said as such, whatever the thread count or the line it met.
void end_if_stamp_moved(const run_state& state) { end_if_changed(state, state.points); }

// The data of the first pass end before the file does (at line, the file
// read again from offset from): noted when text follows.
void note_early_end(run_state& state, early_end why, std::int64_t line, std::int64_t from) {
    const file_rest rest = state.data.rest_from(from);
    if (rest.text_lines > 0) state.early_end = explain_early_end(why, line, rest);
}

// A data line that does not scan: echoed, and the run ends with its reason.
[[noreturn]] void refuse_line(const piece_outcome& outcome, std::int64_t number, pass which,
                              run_state& state, std::ostream& console, std::ostream& errors) {
    end_if_stamp_moved(state);
    refusal_setting setting;
    // The lines before it set what it is held to.
    setting.first = first_data_line_of(state.notes);
    // What was noted so far may be what explains the refusal.
    if (which == pass::first) report_pass_notes(state, errors);
    const file_rest after = state.data.rest_from(outcome.behind, true);
    setting.last_line = after.text_lines == 0 && after.counted;
    if (const std::string_view mark = comment_mark_of(outcome.bad_text.view()); !mark.empty()) {
        const file_rest marked = state.data.rest_from(outcome.behind, false, mark);
        setting.marked_after = marked.marked_lines;
        setting.marked_counted = marked.counted;
        setting.rest_bytes = marked.bytes;
    }
    setting.start = state.data.look_at_start();
    const std::string reason = explain_refused_line(
        outcome.bad_text.view(), number, state.setup.Nc,
        line_context{outcome.cut, outcome.cut_text.view(), outcome.nul_column}, setting);
    console << outcome.bad_text.view() << '\n';
    std::snprintf(state.line_buffer.data(), state.line_buffer.size(), "scan error on line %lld",
                  static_cast<long long>(number));
    finish(state.line_buffer.data(), reason);
}

// A row of point arrays with a value that no data line could give: the
// run ends there, as at a line whose value is out of range.
[[noreturn]] void refuse_value(const piece_outcome& outcome, std::int64_t row,
                               const run_state& state) {
    const std::string name =
        outcome.bad_column == 0 ? "Y" : state.variable_names[outcome.bad_column - 1];
    const char* value = std::isnan(outcome.bad_value) ? "nan"
                        : outcome.bad_value > 0.0     ? "inf"
                                                      : "-inf";
    const std::string number = std::to_string(row);
    finish("value not finite on row " + number,
           name + " is " + value + " on row " + number + " (index " + std::to_string(row - 1) +
               " from 0); a fit takes finite values only: leave the row out or give its value");
}

} // namespace

std::string no_data_reason(const run_state& state, std::int64_t comment_lines) {
    if (state.points > 0) return "";
    if (state.arrays) return "the arrays have no rows"; // every row is a point
    if (state.lines == 0 && state.data.stamp_at_open().size == 0) return "the data file is empty";
    if (const std::string binary = binary_file_text(state.data.look_at_start()); !binary.empty())
        return binary;
    const auto lines_text = [](std::int64_t n) {
        return std::to_string(n) + (n == 1 ? " line" : " lines");
    };
    if (comment_lines > 0 && comment_lines == state.lines)
        return (comment_lines == 1
                    ? "the one line read begins"
                    : "every one of the " + lines_text(comment_lines) + " read begins") +
               std::string(" with *, which makes it a comment; a line of data must not begin "
                           "with *");
    // No data line and no refusal: the one line that is not a comment ends
    // the data.
    if (comment_lines == state.lines - 1)
        return "the data end at line " + std::to_string(state.lines) +
               ", which begins with \"$\", before any data line" +
               (comment_lines > 0 ? "; the " + lines_text(comment_lines) + " before it " +
                                        (comment_lines == 1 ? "is a comment" : "are comments")
                                  : std::string());
    return "";
}

void end_if_changed(const run_state& state, std::int64_t points_met) {
    const std::string change = describe_change(state, points_met);
    if (!change.empty()) finish("data file changed during the run", change);
}

void report_pass_notes(run_state& state, std::ostream& errors) {
    report_notes(state.notes, errors);
    if (!state.early_end.empty()) errors << "zanfo: " << state.early_end << '\n';
    state.notes = data_notes{};
    state.early_end.clear();
}

void end_pass_at(const piece_outcome& outcome, std::int64_t lines_before, pass which,
                 run_state& state, std::ostream& console, std::ostream& errors) {
    const std::int64_t line = lines_before + outcome.bad_line;
    switch (outcome.end) {
    case piece_end::read_error:
        if (which == pass::comparison) end_if_stamp_moved(state);
        finish("can't read data file", state.data.path(), outcome.error);
    case piece_end::scan_error:
        refuse_line(outcome, line, which, state, console, errors);
    case piece_end::fit_not_finite:
        end_if_stamp_moved(state);
        std::snprintf(state.line_buffer.data(), state.line_buffer.size(),
                      "fitted value not finite on %s %lld", state.arrays ? "row" : "line",
                      static_cast<long long>(line));
        finish(state.line_buffer.data());
    case piece_end::value_not_finite:
        refuse_value(outcome, line, state);
    case piece_end::dollar_line:
        if (which == pass::first && looks_like_a_value(outcome.bad_text.view()))
            note_early_end(state, early_end::dollar_line, line, outcome.behind);
        break;
    case piece_end::data_end: {
        if (which != pass::first) break;
        const std::int64_t lines = lines_before + outcome.lines;
        if (outcome.end_kind == data_end::nul_line)
            note_early_end(state, early_end::nul_line, lines + 1, outcome.end_offset);
        else if (outcome.end_kind == data_end::ctrl_z)
            note_early_end(state, early_end::ctrl_z, lines, outcome.end_offset + 1);
        break;
    }
    case piece_end::piece_over:
        break;
    }
}

} // namespace zanfo
