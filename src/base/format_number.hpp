#pragma once
#include <cstddef>
#include <cstdint>

namespace zanfo {

// Room that format_number may use, terminator included.
constexpr std::size_t number_text_size = 16;

// The program's one "%G" text of a double: six significant digits rounded
// half away from zero on the exact value, fixed form for decimal exponents
// -4 to 6, otherwise d.ddddE+ddd. Writes a terminated text at out and
// returns its length (at most 13).
std::size_t format_number(double value, char* out);

// One unit in the sixth significant digit of a value of the given
// magnitude: the least difference that six-digit texts of values of that
// size can show. 0 for 0 and for what is not finite.
double sixth_digit_unit(double magnitude);

// format_number of the double nearest to (negative ? -w : w) * 10^scale, for
// w below 10^6 and |scale| <= 22, made from the decimal itself: that double
// lies far closer to the decimal than to any other six-digit one, so its
// six digits are w's.
std::size_t format_decimal(std::uint32_t w, int scale, bool negative, char* out);

// A number read as w * 10^scale with w below 10^6 (so of six significant
// digits at most) and |scale| <= 22: its "%G" text follows from these
// without a conversion of the double. known is false for
// any other number.
struct short_decimal {
    std::uint32_t w = 0;
    int scale = 0;
    bool negative = false;
    bool known = false;
};

// format_decimal of d where d.known, otherwise format_number of value.
inline std::size_t format_read_number(double value, const short_decimal& d, char* out) {
    return d.known ? format_decimal(d.w, d.scale, d.negative, out) : format_number(value, out);
}

} // namespace zanfo
