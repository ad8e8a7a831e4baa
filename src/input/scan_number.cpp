#include "input/scan_number.hpp"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "base/double_chars.hpp"

namespace zanfo {
namespace {

int digit_value(char c, int base) {
    int v = 36;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'z')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        v = c - 'A' + 10;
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

// Exponents beyond this are far outside the range of a double; capping them
// keeps the sum with the digit scale from overflowing an int.
constexpr int exponent_cap = 100000;

// Whether a number text of the grammar, its digits not all zero, stands
// below 1 in magnitude: whether the power of ten of its first significant
// digit is negative.
bool is_below_one(const char* p, const char* const last) {
    long long integer_digits = 0;
    long long first_significant = 0; // its place among all digits, from 1
    long long place = 0;
    bool after_point = false;
    for (; p != last && (is_digit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            after_point = true;
            continue;
        }
        ++place;
        if (!after_point) ++integer_digits;
        if (first_significant == 0 && *p != '0') first_significant = place;
    }
    long long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != last && *p == '-';
        if (p != last && (*p == '+' || *p == '-')) ++p;
        for (; p != last && is_digit(*p); ++p)
            if (exponent < exponent_cap) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return integer_digits - first_significant + exponent < 0;
}

// Correctly rounded value of a number text our grammar accepted, without
// strtod, whose decimal point follows the locale of the host process.
// from_chars reports out of range exactly when the correctly rounded value
// is zero or infinite; the text tells which, and an overflow is refused.
std::optional<double> convert(const char* first, const char* last) {
    if (*first == '+') ++first; // from_chars takes no plus sign
    double value = 0.0;
    const auto [end, ec] = double_from_chars(first, last, value);
    if (ec == std::errc{} && end == last) return value;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    const bool negative = *first == '-';
    if (!is_below_one(negative ? first + 1 : first, last)) return std::nullopt;
    return negative ? -0.0 : 0.0;
}

// The powers of ten that are exact doubles.
constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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

} // namespace

std::optional<int> scan_int(const char* text) {
    const char* rest = nullptr;
    return scan_int(text, rest);
}

std::optional<int> scan_int(const char* text, const char*& rest) {
    const char* p = text;
    rest = text;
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
    rest = p;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

namespace {

// Reads the "%lf" number that starts at p and moves p past it; a lone sign
// or point is no number, and p then stops after it. With Terminated the
// text holds no NUL and has one at end: every test below fails on it, so no
// test of the position against end is needed. text says whether the
// number was a short decimal and which.
template <bool Terminated>
[[gnu::always_inline]] inline number_kind read_number(const char*& p, const char* const end,
                                                      double& value, short_decimal& text) {
    const auto in_line = [end](const char* at) { return Terminated || at != end; };
    // One pass over the number's characters gathers its digits for the
    // exact short route while it finds the number's extent; the digit count
    // says whether they all fit (leading zeros count too, which only sends a
    // few more numbers the long way).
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
    if (digits == 0) return number_kind::none;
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
    if (digits <= max_gathered_digits && exact_short_value(w, scale, value)) {
        if (negative) value = -value;
        text = short_decimal{static_cast<std::uint32_t>(w), scale, negative, w < 1000000};
        return number_kind::value;
    }
    text.known = false;
    const std::optional<double> converted = convert(start, p);
    if (!converted) return number_kind::too_large;
    value = *converted;
    return number_kind::value;
}

[[gnu::noinline]] bool holds_two_commas(const char* p, const char* const end) {
    int commas = 0;
    for (; p != end; ++p) commas += *p == ',';
    return commas > 1;
}

// The scan proper; Terminated as for read_number. Beside the slots it
// marks a line of unusual shape: a gap of two commas or of a comma after
// white space, a number that touches the one before it, or text left
// behind a fifth number. Each costs a test on what the scan has in hand.
template <bool Terminated>
slot_mask scan_line(std::string_view line, double& Y, std::array<double, 4>& X,
                    short_decimal& Y_text) {
    Y_text.known = false;
    const char* p = line.data();
    const char* const end = p + line.size();
    const auto in_line = [end](const char* at) { return Terminated || at != end; };
    slot_mask filled = 0;
    bool unusual = false;
    double value = 0.0;
    short_decimal text;
    // A slot without a number leaves what stopped the scan in place; short
    // of the line's end that is a comma after white space, a lone sign or
    // point, or text.
    p = skip_white<Terminated>(p, end);
    if (read_number<Terminated>(p, end, value, text) == number_kind::value) {
        Y = value;
        Y_text = text;
        filled = 1;
    } else {
        unusual |= p != end; // a line that is refused, or has nothing to note
    }
    bool stopped = false;
    for (unsigned slot = 1; slot < 5 && p != end; ++slot) {
        const char* const gap = p;
        p = skip_gap<Terminated>(p, end);
        // Only a gap of two or more characters can hold two commas.
        if (p - gap > 1 && holds_two_commas(gap, p)) unusual = true;
        // Neither a gap nor the end directly after a number: another number
        // that touches it, or text that stops the scan.
        unusual |= p == gap;
        const char* const at = p;
        if (read_number<Terminated>(p, end, value, text) != number_kind::value) {
            if (in_line(p) && *p == ',') {
                unusual = true; // after white space: an empty field
            } else if (p == at && p != end) {
                // Text after a gap, such as a comment behind the numbers:
                // nothing after it is read, so nothing after it is noted.
                stopped = true;
                break;
            }
            continue;
        }
        X[slot - 1] = value;
        filled |= 1u << slot;
    }
    if (p != end && !stopped) unusual = true;
    return unusual ? filled | unusual_shape : filled;
}

} // namespace

number_kind scan_one_number(std::string_view text, std::size_t& at, double& value) {
    const char* p = text.data() + at;
    short_decimal unused;
    const number_kind kind = read_number<false>(p, text.data() + text.size(), value, unused);
    at = static_cast<std::size_t>(p - text.data());
    return kind;
}

std::optional<double> scan_real(std::string_view text) {
    const char* p = text.data();
    double value = 0.0;
    short_decimal unused;
    if (read_number<false>(p, p + text.size(), value, unused) != number_kind::value ||
        p != text.data() + text.size())
        return std::nullopt;
    return value;
}

slot_mask scan_data_line(std::string_view line, double& Y, std::array<double, 4>& X) {
    short_decimal unused;
    return scan_line<false>(line, Y, X, unused) & all_slots;
}

slot_mask scan_terminated_data_line(std::string_view line, double& Y, std::array<double, 4>& X,
                                    short_decimal& Y_text) {
    return scan_line<true>(line, Y, X, Y_text);
}

} // namespace zanfo
