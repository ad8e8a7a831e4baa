#include "input/scan_number.hpp"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zanfo {
namespace {

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

int digit_value(char c, int base) {
    int v = 36;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// Digits of the base from p on; saturates far beyond the int range, which is
// all the caller needs to clamp.
std::int64_t read_digits(const char*& p, int base, bool& any) {
    std::int64_t value = 0;
    for (int d; (d = digit_value(*p, base)) >= 0; ++p) {
        any = true;
        if (value < (std::int64_t{1} << 40)) value = value * base + d;
    }
    return value;
}

// Correctly rounded value of a number text our grammar accepted. The fast
// conversion reports overflow and underflow alike; only overflow is refused,
// an underflow becomes the nearest double as strtod gives it.
std::optional<double> convert(const char* first, const char* last) {
    if (*first == '+') ++first; // from_chars takes no plus sign
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc{} && end == last) return value;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // A data line has at most 126 characters, so the number fits here.
    char text[128];
    const auto length = static_cast<std::size_t>(last - first);
    if (length >= sizeof text) return std::nullopt;
    std::memcpy(text, first, length);
    text[length] = '\0';
    value = std::strtod(text, nullptr);
    if (std::isinf(value)) return std::nullopt;
    return value;
}

// The powers of ten that are exact doubles.
constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Exponents beyond this are far outside the range of a double; capping them
// keeps the sum with the digit scale from overflowing an int.
constexpr int exponent_cap = 100000;

// Digits gathered into a 64-bit integer: 19 of them always fit.
constexpr std::ptrdiff_t max_gathered_digits = 19;

// The value of w * 10^scale when w and 10^|scale| are both exact doubles:
// then one correctly rounded product or quotient of the two is the
// correctly rounded value of the text, the same bits from_chars gives.
bool exact_short_value(std::uint64_t w, int scale, double& value) {
    constexpr std::uint64_t exact_integers = std::uint64_t{1} << 53;
    constexpr int exact_powers = 22; // 10^22 = 2^22 * 5^22, and 5^22 < 2^53
    if (w > exact_integers || scale < -exact_powers || scale > exact_powers) return false;
    const auto m = static_cast<double>(w);
    value = scale < 0 ? m / powers_of_ten[-scale] : m * powers_of_ten[scale];
    return true;
}

// The end of the "%lf" number text that starts at p. Without a digit it is
// no number, and the end is past the sign and point that were read.
const char* number_end(const char* p, const char* const end, bool& digits) {
    if (p != end && (*p == '+' || *p == '-')) ++p;
    digits = false;
    while (p != end && is_digit(*p)) ++p, digits = true;
    if (p != end && *p == '.') {
        ++p;
        while (p != end && is_digit(*p)) ++p, digits = true;
    }
    if (!digits) return p;
    // An exponent belongs to the number only when it has digits.
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q != end && (*q == '+' || *q == '-')) ++q;
        if (q != end && is_digit(*q)) {
            while (q != end && is_digit(*q)) ++q;
            p = q;
        }
    }
    return p;
}

} // namespace

std::optional<double> scan_real(std::string_view text) {
    const char* const first = text.data();
    const char* const last = first + text.size();
    bool digits = false;
    if (number_end(first, last, digits) != last || !digits) return std::nullopt;
    return convert(first, last);
}

std::optional<int> scan_int(const char* text) {
    const char* p = text;
    while (is_white(*p)) ++p;
    bool negative = false;
    int base = 10;
    bool any = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // "0x" without a hexadecimal digit still reads the 0.
        p += 2;
        base = 16;
        any = true;
    } else if (p[0] == '0') {
        base = 8;
    }
    const std::int64_t magnitude = read_digits(p, base, any);
    if (!any) return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

namespace {

// The scan proper. With Terminated the character at end is a NUL and the
// line holds none: every test below fails on it, so no test of the position
// against end is needed.
template <bool Terminated>
slot_mask scan_line(std::string_view line, double& Y, std::array<double, 4>& X,
                    short_decimal& Y_text) {
    Y_text.known = false;
    const char* p = line.data();
    const char* const end = p + line.size();
    const auto in_line = [end](const char* at) { return Terminated || at != end; };
    slot_mask filled = 0;
    for (unsigned slot = 0; slot < 5 && p != end; ++slot) {
        if (slot > 0)
            while (in_line(p) && (*p == ' ' || *p == ',')) ++p;
        while (in_line(p) && is_white(*p)) ++p;

        // One pass over the number's characters gathers its digits for the
        // exact short route while it finds the number's extent; the digit
        // count says whether they all fit (leading zeros count too, which
        // only sends a few more numbers the long way).
        const char* const start = p;
        const bool negative = in_line(p) && *p == '-';
        if (in_line(p) && (*p == '+' || *p == '-')) ++p;
        std::uint64_t w = 0; // wraps harmlessly past 19 digits, which are not used
        const char* const whole = p;
        for (; in_line(p) && is_digit(*p); ++p) w = w * 10 + static_cast<std::uint64_t>(*p - '0');
        std::ptrdiff_t digits = p - whole;
        int scale = 0;
        if (in_line(p) && *p == '.') {
            const char* const fraction = ++p;
            for (; in_line(p) && is_digit(*p); ++p) w = w * 10 + static_cast<std::uint64_t>(*p - '0');
            digits += p - fraction;
            scale = -static_cast<int>(p - fraction);
        }
        if (digits == 0) continue; // a lone sign or point is passed over; what stopped it stays
        // An exponent belongs to the number only when it has digits.
        if (in_line(p) && (*p == 'e' || *p == 'E')) {
            const char* q = p + 1;
            const bool negative_exponent = in_line(q) && *q == '-';
            if (in_line(q) && (*q == '+' || *q == '-')) ++q;
            if (in_line(q) && is_digit(*q)) {
                int e = 0;
                for (; in_line(q) && is_digit(*q); ++q)
                    if (e < exponent_cap) e = e * 10 + (*q - '0');
                scale += negative_exponent ? -e : e;
                p = q;
            }
        }
        double value = 0.0;
        if (digits <= max_gathered_digits && exact_short_value(w, scale, value)) {
            if (negative) value = -value;
            if (slot == 0 && w < 1000000)
                Y_text = short_decimal{static_cast<std::uint32_t>(w), scale, negative, true};
        } else {
            const std::optional<double> converted = convert(start, p);
            if (!converted) continue;
            value = *converted;
        }
        if (slot == 0) Y = value;
        else X[slot - 1] = value;
        filled |= 1u << slot;
    }
    return filled;
}

} // namespace

slot_mask scan_data_line(std::string_view line, double& Y, std::array<double, 4>& X) {
    short_decimal unused;
    return scan_line<false>(line, Y, X, unused);
}

slot_mask scan_terminated_data_line(std::string_view line, double& Y, std::array<double, 4>& X,
                                    short_decimal& Y_text) {
    return scan_line<true>(line, Y, X, Y_text);
}

} // namespace zanfo
