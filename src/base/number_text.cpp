/*
 * Turns doubles into short decimal texts through small stack buffers. plain_figure and
 * power_of_ten_text answer what they cannot show with an empty string and can hand the rest to
 * figure_text, which formats and then shortens the exponent in place. exact_text takes its digits
 * from double_to_chars and trims the exponent itself.
 */
#include "base/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/compact_exponents.hpp"
#include "base/double_chars.hpp"
#include "base/format_number.hpp"

namespace zanfo {

std::string figure_text(double v, int digits) {
    char text[48];
    // At 17 digits the longest result, such as -1.2345678901234567E-308, still fits the 48 bytes.
    std::snprintf(text, sizeof text, "%.*G", digits < 1 ? 1 : (digits > 17 ? 17 : digits), v);
    compact_exponents(text);
    return text;
}

std::string value_text(double v) {
    char text[number_text_size];
    format_number(v, text);
    compact_exponents(text);
    return text;
}

std::string plain_figure(double v, double step) {
    if (!std::isfinite(v) || !std::isfinite(step) || !(step >= std::numeric_limits<double>::min()))
        return "";
    if (v == 0.0) return "0";
    const double m = std::fabs(v);
    // A step of 0.01 gives 2 decimals, 0.25 gives 1; the 1e-9 keeps a logarithm rounded just under
    // a whole number from adding a decimal.
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(-std::floor(std::log10(step) + 1e-9));
    if (m >= 1e-3 && m < 1e15 && decimals <= 6) {
        char text[48];
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        std::string t = text;
        if (t.find('.') != std::string::npos) {
            while (t.back() == '0') t.pop_back();
            if (t.back() == '.') t.pop_back();
        }
        // -0.004 at step 0.01 prints as -0.00, which the trimming leaves as -0.
        return t == "-0" ? "0" : t;
    }
    // Both logarithms are finite: m > 0 and step is normal.
    const double digits = std::floor(std::log10(m)) - std::floor(std::log10(step)) + 1;
    // 2.5E-5 at step 2E-7 gets -5 + 7 + 1 = 3 digits.
    return figure_text(v, digits < 1 ? 1 : (digits > 17 ? 17 : static_cast<int>(digits)));
}

std::string exact_text(double v) {
    if (v == 0.0) v = 0.0; // -0 as 0
    char text[400];
    const double m = std::fabs(v);
    const bool fixed = m == 0.0 || (m >= 1e-4 && m < 1e15);
    const auto end =
        double_to_chars(text, text + sizeof text, v,
                        fixed ? std::chars_format::fixed : std::chars_format::scientific)
            .ptr;
    std::string t(text, end);
    const std::size_t e = t.find('e');
    if (e == std::string::npos) return t;
    // "1.5e-07" as "1.5E-7", as figure_text writes exponents.
    std::size_t digits = e + 1;
    if (t[digits] == '+' || t[digits] == '-') ++digits;
    while (digits + 1 < t.size() && t[digits] == '0') t.erase(digits, 1);
    if (t[e + 1] == '+') t.erase(e + 1, 1);
    t[e] = 'E';
    return t;
}

std::string power_of_ten_text(int exponent) {
    const double p = std::pow(10.0, exponent);
    // 309 overflows to infinity and -308 falls below the smallest normal double, so -307 to 308
    // pass.
    if (!std::isfinite(p) || !(p >= std::numeric_limits<double>::min())) return "";
    return figure_text(p, 1);
}

} // namespace zanfo
