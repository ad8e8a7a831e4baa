#pragma once
#include <cstddef>

namespace zanfo {

// Room that format_number may use, terminator included.
constexpr std::size_t number_text_size = 16;

// The program's one "%G" text of a double: six significant digits rounded
// half away from zero on the exact value, fixed form for decimal exponents
// -4 to 6, otherwise d.ddddE+ddd. Writes a terminated text at out and
// returns its length (at most 13).
std::size_t format_number(double value, char* out);

} // namespace zanfo
