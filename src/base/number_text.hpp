#pragma once
// The numbers of the program's sentences on standard error, beside the
// six-digit texts of the result files. Exponents are written short
// ("1.5E-7"). Each is defined for every finite double, negative and
// subnormal included.
#include <string>

namespace zanfo {

// A figure of the given significant digits (1 to 17), "%G" style.
std::string figure_text(double v, int digits);

// A value as the result files write it, six digits.
std::string value_text(double v);

// A value known to a resolution of step, in fixed form where that is short,
// otherwise in the digits that step leaves. Empty where v is not finite or
// step is not a positive normal double: below the normal range the doubles
// hold fewer digits than such a text would show.
std::string plain_figure(double v, double step);

// A value as short as it reads back exactly, in fixed form where that is
// not long; -0 as 0.
std::string exact_text(double v);

// 10^exponent as a figure of one digit ("1E9"); empty where that power is
// beyond the normal range of a double, so that no program could multiply by
// it as written.
std::string power_of_ten_text(int exponent);

} // namespace zanfo
