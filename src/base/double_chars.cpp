#include "base/double_chars.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zanfo::printf_chars {
namespace {

// The shortest digits that read back as a positive finite value, and the
// power of ten of the first.
struct shortest_digits {
    char digits[17];
    int count;
    int exponent;
};

// "d.ddde-x" from %.*e into digits and exponent.
void split_scientific(const char* text, shortest_digits& s) {
    s.count = 0;
    const char* p = text;
    for (; *p != 'e'; ++p)
        if (*p != '.') s.digits[s.count++] = *p;
    s.exponent = std::atoi(p + 1);
}

double read_back(const shortest_digits& s) {
    char text[40];
    int n = 0;
    for (int k = 0; k < s.count; ++k) text[n++] = s.digits[k];
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "e%d",
                  s.exponent - (s.count - 1));
    return std::strtod(text, nullptr);
}

// One unit more in the last digit.
void step_up(shortest_digits& s) {
    int k = s.count - 1;
    while (k >= 0 && s.digits[k] == '9') s.digits[k--] = '0';
    if (k >= 0) {
        ++s.digits[k];
        return;
    }
    s.digits[0] = '1';
    for (int j = 1; j < s.count; ++j) s.digits[j] = '0';
    ++s.exponent;
}

// The correctly rounded digits of each length in turn, until they read back;
// where the value is a power of two its interval is narrower below, and
// the digits one unit above may read back where the nearest do not, as the
// shortest conversion of the standard finds.
shortest_digits shortest_of(double magnitude) {
    shortest_digits s{};
    char text[40];
    for (int length = 1;; ++length) {
        std::snprintf(text, sizeof text, "%.*e", length - 1, magnitude);
        split_scientific(text, s);
        const double back = read_back(s);
        if (back == magnitude || length == 17) return s;
        if (back < magnitude) {
            shortest_digits up = s;
            step_up(up);
            if (up.count == length && read_back(up) == magnitude) return up;
        }
    }
}

// An integer whose shortest digits end before its units is written with
// all of its own digits, as the standard library writes it (printf's %.0f),
// not padded with zeros.
std::string fixed_text(const shortest_digits& s, double magnitude) {
    std::string t;
    if (s.exponent < 0) {
        t = "0.";
        t.append(static_cast<std::size_t>(-s.exponent - 1), '0');
        t.append(s.digits, static_cast<std::size_t>(s.count));
        return t;
    }
    const auto whole = static_cast<std::size_t>(s.exponent + 1);
    const auto count = static_cast<std::size_t>(s.count);
    if (count < whole) {
        char text[320];
        std::snprintf(text, sizeof text, "%.0f", magnitude);
        t = text;
    } else if (count == whole) {
        t.append(s.digits, count);
    } else {
        t.append(s.digits, whole);
        t += '.';
        t.append(s.digits + whole, count - whole);
    }
    return t;
}

std::string scientific_text(const shortest_digits& s) {
    std::string t(1, s.digits[0]);
    if (s.count > 1) {
        t += '.';
        t.append(s.digits + 1, static_cast<std::size_t>(s.count - 1));
    }
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%c%02d", s.exponent < 0 ? '-' : '+',
                  std::abs(s.exponent));
    return t + exponent;
}

std::to_chars_result put(char* first, char* last, const std::string& text) {
    if (static_cast<std::size_t>(last - first) < text.size())
        return {last, std::errc::value_too_large};
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), std::errc{}};
}

enum class shortest_form { fixed, scientific, either };

std::to_chars_result shortest_to_chars(char* first, char* last, double value, shortest_form form) {
    std::string sign = std::signbit(value) ? "-" : "";
    const double magnitude = std::fabs(value);
    if (std::isnan(value)) return put(first, last, sign + "nan");
    if (std::isinf(value)) return put(first, last, sign + "inf");
    if (magnitude == 0.0)
        return put(first, last, sign + (form == shortest_form::scientific ? "0e+00" : "0"));
    const shortest_digits s = shortest_of(magnitude);
    if (form == shortest_form::fixed) return put(first, last, sign + fixed_text(s, magnitude));
    if (form == shortest_form::scientific) return put(first, last, sign + scientific_text(s));
    std::string fixed = fixed_text(s, magnitude);
    std::string scientific = scientific_text(s);
    return put(first, last, sign + (fixed.size() <= scientific.size() ? fixed : scientific));
}

} // namespace

std::to_chars_result to_chars(char* first, char* last, double value) {
    return shortest_to_chars(first, last, value, shortest_form::either);
}

std::to_chars_result to_chars(char* first, char* last, double value, std::chars_format format) {
    return shortest_to_chars(first, last, value,
                             format == std::chars_format::fixed        ? shortest_form::fixed
                             : format == std::chars_format::scientific ? shortest_form::scientific
                                                                       : shortest_form::either);
}

std::to_chars_result to_chars(char* first, char* last, double value, std::chars_format format,
                              int precision) {
    const char* pattern = format == std::chars_format::fixed ? "%.*f" : "%.*e";
    const int length = std::snprintf(nullptr, 0, pattern, precision, value);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, precision, value);
    text.pop_back();
    return put(first, last, text);
}

std::from_chars_result from_chars(const char* first, const char* last, double& value) {
    // strtod would skip blanks, take a plus sign and read hexadecimal;
    // from_chars does none of these.
    const char* p = first;
    if (p != last && *p == '-') ++p;
    if (p == last || !((*p >= '0' && *p <= '9') || *p == '.' || *p == 'i' || *p == 'I' ||
                       *p == 'n' || *p == 'N'))
        return {first, std::errc::invalid_argument};
    if (*p == '0' && p + 1 != last && (p[1] == 'x' || p[1] == 'X')) {
        value = *first == '-' ? -0.0 : 0.0;
        return {p + 1, std::errc{}};
    }
    const std::string text(first, last);
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    const auto used = end - text.c_str();
    if (used == 0) return {first, std::errc::invalid_argument};
    const char* stop = first + used;
    bool nonzero_digit = false;
    bool inf_text = false;
    for (const char* q = p; q != stop && *q != 'e' && *q != 'E'; ++q) {
        if (*q >= '1' && *q <= '9') nonzero_digit = true;
        if (*q == 'i' || *q == 'I') inf_text = true;
    }
    if ((std::isinf(read) && !inf_text) || (read == 0.0 && nonzero_digit))
        return {stop, std::errc::result_out_of_range};
    value = read;
    return {stop, std::errc{}};
}

} // namespace zanfo::printf_chars
