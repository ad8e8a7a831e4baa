#pragma once
// How a pass over the data ends: the line, read error or fitted value that
// ends the run, data that end before their file, and a file that changed
// while the run read it. The passes take their pieces in file order and
// hand the one that ended them here, with the messages and notes of a
// reading line after line.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "driver/run_state.hpp"
#include "input/line_reader.hpp"

namespace zanfo {

enum class pass { first, comparison };

// How a piece ended: at its own end, or at the first line in it that ends
// the pass. Nothing behind that line is taken.
enum class piece_end {
    piece_over,
    data_end,
    dollar_line,
    scan_error,
    read_error,
    fit_not_finite,
    value_not_finite, // a row of point arrays
};

// A line's text kept in the outcome: in place, so that a worker that meets
// the line ending the pass allocates nothing (its first allocation may be
// the one that has no room).
template <std::size_t Room> struct kept_text {
    std::array<char, Room> chars{};
    std::size_t size = 0;
    void assign(std::string_view text) {
        size = std::min(text.size(), Room);
        std::copy_n(text.data(), size, chars.data());
    }
    [[nodiscard]] std::string_view view() const { return {chars.data(), size}; }
};

struct piece_outcome {
    piece_end end = piece_end::piece_over;
    std::int64_t lines = 0;              // lines counted, up to the one that ended the pass
    std::int64_t bad_line = 0;           // that line's number within the piece
    kept_text<max_line_length> bad_text; // a line that does not scan or a "$" line, as read
    bool cut = false;                    // and the reader's context of a line that does not scan
    kept_text<cut_text_room> cut_text;
    std::size_t nul_column = 0;
    std::int64_t behind = 0; // the place in the file behind that line
    data_end end_kind = data_end::end_of_file;
    std::int64_t end_offset = 0;
    int error = 0;              // the errno of a failed read
    std::size_t bad_column = 0; // of a value not finite: 0 for Y, v for Xv
    double bad_value = 0.0;
};

// The end of a pass where the piece taken last ended it, its lines counted
// from lines_before; ends the run where the pass fails. A failure of the
// comparison pass, or a refused line of the first, is said as a change of
// the file when the file changed.
void end_pass_at(const piece_outcome& outcome, std::int64_t lines_before, pass which,
                 run_state& state, std::ostream& console, std::ostream& errors);

// Ends the run when the data file no longer reads as it did: its stamp
// moved, or the second reading met points_met points where the first met
// another count.
void end_if_changed(const run_state& state, std::int64_t points_met);

// Why the first pass accepted no data line, when it did not (an empty
// file, a binary one, comments only, an end mark first), after
// comment_lines comments; empty otherwise.
std::string no_data_reason(const run_state& state, std::int64_t comment_lines);

// The notes of the first pass so far on errors, then none.
void report_pass_notes(run_state& state, std::ostream& errors);

} // namespace zanfo
