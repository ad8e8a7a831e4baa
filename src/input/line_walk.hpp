#pragma once
// What a data line looks like, beyond the values the scan takes from it:
// where each of its numbers stands, what lies between them, and the words
// in which the notes on a line and the reasons of a refusal speak of its
// parts, so that both name a field, a column or a piece of text alike.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/line_reader.hpp"
#include "input/scan_number.hpp"

namespace zanfo {

// A 126-character line holds at most 63 numbers.
constexpr std::size_t max_numbers_in_line = max_line_length / 2;

// What the reader knew of a line besides its text.
struct line_context {
    bool cut = false;           // longer than max_line_length and cut
    std::string_view cut_text;  // the start of what the cut took away
    std::size_t nul_column = 0; // a NUL that ended the line, from 1; 0 for none
};

// One slot of the walk: where it looked for its number, after the gap, and
// where its number (or lone sign or point) ended.
struct slot_look {
    std::size_t at = 0;
    std::size_t end = 0;
    number_kind kind = number_kind::none;
};

// The data-line scan once more, with as many slots as the line has numbers
// and the place of each.
struct line_walk {
    std::vector<slot_look> slots;
    std::size_t numbers = 0; // slots that received a value
    std::size_t stop = 0;    // where the scan of the line ended
};
line_walk walk_line(std::string_view text);

inline bool has_value(const line_walk& walk, std::size_t slot) {
    return slot < walk.slots.size() && walk.slots[slot].kind == number_kind::value;
}

// Where the first fields of a line stand, to hold one line's columns against
// another's: a line that lacks a value shows it in its gaps (two tabs or two
// commas in one) or, in columns of fixed width, in a field that is blank.
constexpr std::size_t shape_fields = 8;
struct line_shape {
    std::uint8_t fields = 0; // recorded: the numbers up to the first slot without one
    std::array<std::uint8_t, shape_fields> start{};
    std::array<std::uint8_t, shape_fields> end{};
    // Bit k: the gap before field k holds two tabs or two commas.
    std::uint8_t doubled_gap = 0;
    bool leading_tab = false; // a tab before the first field
    bool padded = false;      // blanks before the first field, or two in a row in a gap
    friend bool operator==(const line_shape&, const line_shape&) = default;
};
line_shape shape_of(const line_walk& walk, std::string_view text);

// The first of longer's fields that shorter leaves blank: longer is padded
// as columns of fixed width are, each of shorter's first used fields ends
// (or each starts) where one of longer's does, in order, and a field of
// longer that lies in one of shorter's gaps is skipped before the last of
// them. -1 when the fields do not line up so, or none is skipped.
int blank_field(const line_shape& longer, const line_shape& shorter, std::size_t used);

// "the field of X1 (columns 9 to 16)": field k of a line whose fields end
// where shape's do, right-aligned as fixed columns are.
std::string field_text(const line_shape& shape, int k, int Nc);

// Whether shorter, a line with fewer numbers than longer, shows that a
// number among its first used ones may be missing: a gap of two tabs or two
// commas before one of them, a tab before them where longer has none, or a
// blank field. Without that its missing numbers come after the used ones.
bool may_lack_a_used_value(const line_shape& longer, const line_shape& shorter, std::size_t used);

// "Y", "X" (Nc 2) or "X1".."X4"; and all Nc of them, "Y, X1, X2".
std::string slot_name(std::size_t slot, int Nc);
std::string slot_names(int Nc);

// The column of text[at] as a reader counts it: a UTF-8 sequence is one
// character.
std::size_t column_of(std::string_view text, std::size_t at);

// Text quoted for a message: control and non-ASCII bytes as \xHH, text
// longer than most shortened.
std::string quoted(std::string_view text, std::size_t most = 24);

// The text that follows directly at from, up to the next gap.
std::string_view glued_after(std::string_view text, std::size_t from);

// The column of the second of two separators with nothing but blanks
// between, one of them a comma, before stop; 0 for none.
std::size_t empty_field_column(std::string_view text, std::size_t stop);

// A FORTRAN double-precision exponent at text[at]: D or d, an optional sign
// and a digit, right after a number's digit or point.
bool is_d_exponent(std::string_view text, std::size_t at);

// Hints that a line's way of writing may be the cause of what is said of it.
constexpr unsigned decimal_comma_hint = 1u; // commas between digits, beside other separators
constexpr unsigned grouping_hint = 4u; // such commas that group digits: 1,234,567.8, 1,23,456.7
constexpr unsigned cr_hint = 2u;       // CR characters inside the line
unsigned hints_of(std::string_view text);
// The advice of the hints, each after "; "; empty for none.
std::string hint_text(unsigned hints);

} // namespace zanfo
