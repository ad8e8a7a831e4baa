/*
 * Formats a double from its full decimal expansion, doing the rounding and layout on digit
 * characters, so no floating-point arithmetic can disturb the result. NaN, zero and infinity
 * return early; for the rest the digits are rounded to six, and the exponent after rounding picks
 * the layout.
 */
#include "support/number_reference.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zanfo::test {

number_reference reference_format(double value) {
    number_reference r;
    if (std::isnan(value)) {
        r.text = "NAN";
        return r;
    }
    if (value == 0) {
        r.text = "0";
        return r;
    }
    const std::string sign = std::signbit(value) ? "-" : "";
    if (std::isinf(value)) {
        r.text = sign + "INF";
        return r;
    }
    // A double's expansion has at most 767 significant digits.
    char expansion[900];
    std::snprintf(expansion, sizeof expansion, "%.800e", std::fabs(value));
    std::string digits = std::string(1, expansion[0]) + std::string(expansion + 2, 800);
    // One digit, the point and 800 digits fill 0 to 801, the "e" is at 802, and the signed
    // exponent starts at 803.
    const int exponent = std::atoi(expansion + 803);
    r.exponent_before = exponent;
    r.tie = digits[6] == '5' && digits.find_first_not_of('0', 7) == std::string::npos;

    std::string six = digits.substr(0, 6);
    int x = exponent;
    // The digits are exact, so the seventh alone decides. A carry through six nines raises the
    // exponent: 9999995 becomes 100000 with exponent 7, printed as "1E+007".
    if (digits[6] >= '5') {
        int i = 5;
        while (i >= 0 && six[static_cast<std::size_t>(i)] == '9') {
            six[static_cast<std::size_t>(i--)] = '0';
        }
        if (i < 0) {
            six = "100000";
            ++x;
        } else {
            ++six[static_cast<std::size_t>(i)];
        }
    }
    r.exponent_after = x;

    auto strip_fraction_zeros = [](std::string s) {
        if (s.find('.') != std::string::npos) {
            s.erase(s.find_last_not_of('0') + 1);
            if (s.back() == '.') {
                s.pop_back();
            }
        }
        return s;
    };
    std::string body;
    if (x < -4 || x > 6) {
        body = strip_fraction_zeros(six.substr(0, 1) + "." + six.substr(1));
        char tail[16];
        std::snprintf(tail, sizeof tail, "E%c%03d", x < 0 ? '-' : '+', std::abs(x));
        body += tail;
    } else if (x >= 0) {
        // Exponent 6 needs seven digits before the point, one more than six holds.
        std::string padded = six + "0";
        body = strip_fraction_zeros(padded.substr(0, static_cast<std::size_t>(x) + 1) + "." +
                                    padded.substr(static_cast<std::size_t>(x) + 1));
    } else {
        body =
            strip_fraction_zeros("0." + std::string(static_cast<std::size_t>(-x - 1), '0') + six);
    }
    r.text = sign + body;
    return r;
}

} // namespace zanfo::test
