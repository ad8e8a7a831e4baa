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
bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

slot_mask scan_data_line(std::string_view line, double& Y, std::array<double, 4>& X) {
    const char* p = line.data();
    const char* const end = p + line.size();
    slot_mask filled = 0;
    for (unsigned slot = 0; slot < 5 && p != end; ++slot) {
        if (slot > 0)
            while (p != end && (*p == ' ' || *p == ',')) ++p;
        while (p != end && is_white(*p)) ++p;

        const char* const start = p;
        bool digits = false;
        p = number_end(p, end, digits);
        if (!digits) continue; // a lone sign or point is passed over; what stopped it stays
        const std::optional<double> value = convert(start, p);
        if (!value) continue;
        if (slot == 0) Y = *value;
        else X[slot - 1] = *value;
        filled |= 1u << slot;
    }
    return filled;
}

} // namespace zanfo
