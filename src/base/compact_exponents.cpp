#include "base/compact_exponents.hpp"

namespace zanfo {

// The rules only ever delete characters just after an 'E', and a deletion
// cannot make an earlier 'E' match (the character after that 'E' is itself
// the 'E'), so rescanning from the start after every deletion reaches the
// same text as finishing each 'E' in place. That lets one forward pass with
// separate read and write positions do the work in linear time.
void compact_exponents(char* text) {
    const char* read = text;
    char* write = text;
    while (*read != '\0') {
        const char c = *read++;
        *write++ = c;
        if (c != 'E') {
            continue;
        }
        while (*read == '+' || *read == '0') {
            ++read;
        }
        if (*read == '-') {
            *write++ = *read++;
            while (*read == '0') {
                ++read;
            }
        }
    }
    *write = '\0';
}

char* string_end(char* text) {
    while (*text != '\0') {
        ++text;
    }
    return text;
}

} // namespace zanfo
