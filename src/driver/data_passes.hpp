#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "driver/run_state.hpp"
#include "input/line_notes.hpp"

namespace zanfo {

// Large enough that a piece costs little to schedule; small enough that the
// pieces in flight stay a few megabytes and that a file of a few megabytes
// already fills them all, so that memory is the same for any larger file.
constexpr std::size_t default_piece_size = std::size_t{1} << 18;

// How the passes read the data file: on one thread line after line, or on
// several at once in pieces of piece_size bytes whose results are taken in
// file order. The results and every message are the same.
struct pass_options {
    unsigned threads = 1;
    std::size_t piece_size = default_piece_size;
};

// First pass: the normal equations of every observation, in file order, and
// the counts of lines and points; the notes on its lines go to errors.
void first_pass(run_state& state, std::ostream& console, std::ostream& errors,
                const pass_options& options = {});

// Second pass: ZANFO.OUT, one line per observation, and the sums of the
// statistics; then ZANFO.OUT and the data stream are closed. A data file
// that changed since it was opened, or that no longer gives the points of
// the first pass, ends the run.
void comparison_pass(run_state& state, std::ostream& console, std::ostream& errors,
                     const pass_options& options = {});

// The pieces of the passes, shared by both ways of reading.

// The data of pass 1 end before the file does (at line, the file read
// again from offset from): noted when text follows.
void note_early_end(run_state& state, early_end why, std::int64_t line, std::int64_t from);

// The notes of pass 1 so far on errors, then none.
void report_pass_notes(run_state& state, std::ostream& errors);

// Why the data file no longer reads as it did, when the second reading met
// points_met points; empty when nothing shows a change.
std::string describe_change(const run_state& state, std::int64_t points_met);

// The fits of observations waiting in a block, and beside them the sums of
// the code file's coefficients while the check of those is open after the
// residuals' sum of squares so far; says whether it is open. Both second
// passes evaluate their blocks so.
bool evaluate_waiting(const run_state& state, std::span<const variable_cells> X, double squares,
                      std::span<double> Yfit, std::span<double> Yprinted);

// A data line that does not scan: line number, its context, and the place
// in the file behind it. Echoed, and the run ends with its reason.
[[noreturn]] void refuse_line(run_state& state, std::string_view line, std::int64_t number,
                              const line_context& context, std::int64_t behind,
                              std::ostream& console, std::ostream& errors);

[[noreturn]] void end_on_fit_not_finite(std::int64_t number, run_state& state);

} // namespace zanfo
