#pragma once
// The loop of a pass over the lines of one piece of the data: each line
// read, a comment or an end mark told apart, a data line scanned and handed
// on, and how the piece ended. Both passes run this one loop; what they do
// with an observation is theirs.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/line_reader.hpp"
#include "input/scan_number.hpp"

namespace zanfo {

// X1 to X4 of an observation as the scan fills them.
using variable_cells = std::array<double, 4>;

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
    std::size_t part = 0; // of the source: the file of a list the piece is in
};

// The loop of a pass over one piece: each observation goes to take(Y, X,
// Y_text, line number, text, scanned) until take returns false (having set
// the outcome) or the piece ends, its end in outcome; each comment line to
// comment(line number, text).
template <class Comment, class Take>
void read_piece(line_reader& reader, int Nc, piece_outcome& outcome, Comment&& comment,
                Take&& take) {
    // Counted here, apart from the outcome that take may change, so that
    // the count stays in a register.
    std::int64_t lines = 0;
    // Each line sets every cell that counts; the cells it leaves enter no
    // term, so a piece starts them afresh.
    double Y = 0.0;
    variable_cells X{1.0, 1.0, 1.0, 1.0};
    short_decimal Y_text;
    std::string_view line;
    const slot_mask needed = needed_slots(Nc);
    for (;;) {
        const line_status status = reader.read_line(line);
        if (status != line_status::line) [[unlikely]] {
            outcome.lines = lines;
            if (status == line_status::end_of_data) {
                outcome.end = piece_end::data_end;
                outcome.end_kind = reader.end_of_data_kind();
                outcome.end_offset = reader.end_of_data_offset();
            } else if (status == line_status::read_error) {
                outcome.end = piece_end::read_error;
                outcome.error = reader.error();
            }
            return;
        }
        ++lines;
        // A NUL stands behind every line, so an empty one has it first.
        const char first = line.data()[0];
        if (first == '*') {
            comment(lines, line);
            continue;
        }
        if (first == '$') [[unlikely]] {
            outcome.lines = lines;
            outcome.end = piece_end::dollar_line;
            outcome.bad_line = lines;
            outcome.bad_text.assign(line);
            outcome.behind = reader.position();
            return;
        }
        const slot_mask filled = scan_terminated_data_line(line, Y, X, Y_text);
        if ((filled & needed) != needed) [[unlikely]] {
            outcome.lines = lines;
            outcome.end = piece_end::scan_error;
            outcome.bad_line = lines;
            outcome.bad_text.assign(line);
            outcome.cut = reader.line_was_cut();
            outcome.cut_text.assign(reader.cut_text());
            outcome.nul_column = reader.nul_column();
            outcome.behind = reader.position();
            return;
        }
        if (!take(Y, X, Y_text, lines, line, filled)) {
            outcome.lines = lines;
            return;
        }
    }
}

} // namespace zanfo
