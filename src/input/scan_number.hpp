#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/format_number.hpp"

namespace zanfo {

// "%i": leading white space, then "0x"/"0X" hexadecimal, another leading "0"
// octal, otherwise decimal with an optional sign (a sign always means
// decimal). Reading stops at the first character that is not a digit of the
// base. No digit at all yields no value. Values beyond int saturate.
std::optional<int> scan_int(const char* text);
// The same, and where the number's text ends (text itself when there is no
// number): what the conversion leaves unread.
std::optional<int> scan_int(const char* text, const char*& rest);

// One number of the data-line grammar that is the whole of text, with no
// white space around it: what the program's own result files hold. No value
// for any other text or for a value too large for a double.
std::optional<double> scan_real(std::string_view text);

// Which of the five slots (bit 0 Y, bit v Xv) received a number.
using slot_mask = unsigned;
constexpr slot_mask all_slots = 0x1fu;
constexpr slot_mask needed_slots(int Nc) { return (1u << static_cast<unsigned>(Nc)) - 1u; }
// Set beside the slots by scan_terminated_data_line when the line has a
// shape that may read otherwise than meant: a gap holding two commas or a
// comma after white space, a number directly after the one before it, or
// more text after a fifth number. A line that returns exactly
// needed_slots(Nc) holds Nc numbers in plain gaps, and perhaps text after
// a gap behind them.
constexpr slot_mask unusual_shape = 1u << 5;

// The gap rule: what separates the numbers of a data line. In front of Y
// stands white space; in front of each later number, a run of blanks and
// commas and then white space. So two commas in a row make one gap, and a
// comma after a tab ends the gap (an empty field). The scan and the walk of
// a line for the notes both skip gaps with these.
constexpr bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool is_separator(char c) { return c == ' ' || c == ','; }
// A character that can stand in a gap, and so ends the text of a field.
constexpr bool is_gap(char c) { return is_separator(c) || is_white(c); }
constexpr bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Past the white space at p, the gap in front of Y. With Terminated the text
// holds no NUL and has one at end, which ends every gap, so no test of the
// position against end is needed.
template <bool Terminated>
[[gnu::always_inline]] inline const char* skip_white(const char* p, const char* const end) {
    while ((Terminated || p != end) && is_white(*p)) ++p;
    return p;
}
// Past the gap at p in front of a number after Y; Terminated as above.
template <bool Terminated>
[[gnu::always_inline]] inline const char* skip_gap(const char* p, const char* const end) {
    while ((Terminated || p != end) && is_separator(*p)) ++p;
    return skip_white<Terminated>(p, end);
}

// What one number of the data-line grammar gave: no number (a lone sign or
// point, or no digit at all), a value too large for a double, or a value.
enum class number_kind { none, too_large, value };

// Reads the number that starts at text[at], as the data-line scan reads
// it, and moves at past what it read (past a lone sign or point too).
number_kind scan_one_number(std::string_view text, std::size_t& at, double& value);

// The data-line scan: up to five numbers Y, X1..X4, each after a gap of
// blanks and commas and then white space. A number goes into Y or its cell;
// a slot that finds no number leaves its cell as it was. A value too large
// for a double fills no slot.
slot_mask scan_data_line(std::string_view line, double& Y, std::array<double, 4>& X);

// The same scan of a line that holds no NUL and has one right after its end
// (line.data()[line.size()] == '\0'), as the data reader gives them. Also
// says, in Y_text, whether Y was a short decimal and which, and adds
// unusual_shape to the slots where the line has such a shape.
slot_mask scan_terminated_data_line(std::string_view line, double& Y, std::array<double, 4>& X,
                                    short_decimal& Y_text);

} // namespace zanfo
