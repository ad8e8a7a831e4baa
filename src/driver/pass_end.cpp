#include "driver/pass_end.hpp"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/finish.hpp"
#include "input/line_notes.hpp"
#include "input/refusal_reason.hpp"

namespace zanfo {
namespace {

// What looks like a failure of the data may be a file that changed under
// the run: said as such, whatever the thread count or the line it met.
void end_if_stamp_moved(const run_state& state) { end_if_changed(state, state.points); }

// The data of the first pass end before the file does (at line, the file
// read again from offset from): noted when text follows.
void note_early_end(run_state& state, early_end why, std::int64_t line, std::size_t part,
                    std::int64_t from) {
    const data_file* file = state.source->file(part);
    if (file == nullptr) return;
    const file_rest rest = file->rest_from(from);
    if (rest.text_lines > 0)
        state.early_end = explain_early_end(why, state.source->place(line), rest);
}

// A data line that does not scan: echoed, and the run ends with its reason.
[[noreturn]] void refuse_line(const piece_outcome& outcome, std::int64_t number, pass which,
                              run_state& state, std::ostream& console, finding_sink& findings) {
    end_if_stamp_moved(state);
    // Only a file has lines that do not scan.
    const data_file& file = *state.source->file(outcome.part);
    refusal_setting setting;
    // The lines before it set what it is held to.
    setting.first = first_data_line_of(state.notes);
    // What was noted so far may be what explains the refusal.
    if (which == pass::first) report_pass_notes(state, findings);
    const file_rest after = file.rest_from(outcome.behind, true);
    setting.last_line = after.text_lines == 0 && after.counted;
    if (const std::string_view mark = comment_mark_of(outcome.bad_text.view()); !mark.empty()) {
        const file_rest marked = file.rest_from(outcome.behind, false, mark);
        setting.marked_after = marked.marked_lines;
        setting.marked_counted = marked.counted;
        setting.rest_bytes = marked.bytes;
    }
    setting.start = file.look_at_start();
    if (setting.first.line == 0)
        std::tie(setting.next_text, setting.next_after) = file.data_line_from(outcome.behind);
    const std::string reason = explain_refused_line(
        outcome.bad_text.view(), state.source->line_in_part(number), state.setup.Nc,
        line_context{outcome.cut, outcome.cut_text.view(), outcome.nul_column}, setting);
    console << outcome.bad_text.view() << '\n';
    finish("scan error on " + state.source->place(number), reason);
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

void end_if_changed(const run_state& state, std::int64_t points_met) {
    const std::string change = state.source->describe_change(points_met, state.points);
    if (!change.empty()) finish("data file changed during the run", change);
}

void report_pass_notes(run_state& state, finding_sink& findings) {
    report_notes(
        state.notes, [&](std::int64_t line) { return state.source->place(line); }, findings);
    findings.add(finding_kind::data, state.early_end);
    state.notes = data_notes{};
    state.early_end.clear();
}

void end_pass_at(const piece_outcome& outcome, std::int64_t lines_before, pass which,
                 run_state& state, std::ostream& console, finding_sink& findings) {
    const std::int64_t line = lines_before + outcome.bad_line;
    switch (outcome.end) {
    case piece_end::read_error:
        if (which == pass::comparison) end_if_stamp_moved(state);
        finish("can't read data file", state.source->file(outcome.part)->path(), outcome.error);
    case piece_end::scan_error:
        refuse_line(outcome, line, which, state, console, findings);
    case piece_end::fit_not_finite:
        end_if_stamp_moved(state);
        finish("fitted value not finite on " + state.source->place(line));
    case piece_end::value_not_finite:
        refuse_value(outcome, line, state);
    case piece_end::dollar_line:
        if (which == pass::first && looks_like_a_value(outcome.bad_text.view()))
            note_early_end(state, early_end::dollar_line, line, outcome.part, outcome.behind);
        break;
    case piece_end::data_end: {
        if (which != pass::first) break;
        const std::int64_t lines = lines_before + outcome.lines;
        if (outcome.end_kind == data_end::nul_line)
            note_early_end(state, early_end::nul_line, lines + 1, outcome.part, outcome.end_offset);
        else if (outcome.end_kind == data_end::ctrl_z)
            note_early_end(state, early_end::ctrl_z, lines, outcome.part, outcome.end_offset + 1);
        break;
    }
    case piece_end::piece_over:
        break;
    }
}

} // namespace zanfo
