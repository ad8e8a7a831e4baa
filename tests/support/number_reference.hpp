#pragma once
#include <string>

namespace zanfo::test {

// The program's six-digit "%G" text of a value, built the slow way from its
// exact decimal expansion, which glibc's printf writes at any precision: six
// significant digits rounded half away from zero, fixed form for decimal
// exponents -4 to 6 and a three-digit exponent otherwise, "0" and "NAN"
// without a sign. The tests, the proof tool and the fuzz target all hold the
// fast formatter against this one.
struct number_reference {
    std::string text;
    int exponent_before = 0; // decimal exponent of the value itself
    int exponent_after = 0;  // decimal exponent once rounded to six digits
    bool tie = false;        // exactly halfway between two six-digit values
};

number_reference reference_format(double value);

} // namespace zanfo::test
