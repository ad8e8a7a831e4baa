#pragma once

namespace zanfo {

// Drops the "+" and the leading zeros of every "E" exponent, in place.
void compact_exponents(char* text);

// The terminating NUL of text.
char* string_end(char* text);

} // namespace zanfo
