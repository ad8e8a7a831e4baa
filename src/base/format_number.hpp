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

// format_number of the double nearest to (negative ? -w : w) * 10^scale, for
// w below 10^6 and |scale| <= 22, made from the decimal itself: that double
// lies far closer to the decimal than to any other six-digit one, so its
// six digits are w's.
std::size_t format_decimal(std::uint32_t w, int scale, bool negative, char* out);

} // namespace zanfo
