#pragma once
// The reason behind the refusal of a data line, for the user, on the error
// stream: what the scan expected, what it found, and what stopped it.
#include <cstdint>
#include <string>
#include <string_view>

#include "input/line_walk.hpp"

namespace zanfo {

// Why a data line was refused: what the scan expected and what it found, and
// what stopped it (an empty line, a byte-order mark, UTF-16 text, a
// character that is not ASCII, a word, a lone sign, an empty field). Has
// no "zanfo: " and no line end. last_line says that no text follows it.
std::string explain_refused_line(std::string_view text, std::int64_t line, int Nc,
                                 const line_context& context, bool last_line);

} // namespace zanfo
