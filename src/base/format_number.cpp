#include "base/format_number.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "base/double_chars.hpp"
#include "base/uint128.hpp"

namespace zanfo {

namespace {

constexpr int kept_digits = 6;
// Decimal exponents outside this range are written as d.dddddE+ddd.
constexpr int lowest_fixed_exponent = -4;
constexpr int highest_fixed_exponent = 6;
constexpr int exponent_digits = 3;

constexpr int mantissa_bits = 52;
constexpr std::uint64_t mantissa_mask = (std::uint64_t{1} << mantissa_bits) - 1;
constexpr int exponent_bias = 1075; // biased exponent of 1 * 2^0 plus the mantissa bits
constexpr int subnormal_exponent = 1 - exponent_bias;

// Six significant digits and the power of ten of the first one.
struct Rounded {
    char digits[kept_digits];
    int exponent;
};

void copy(char* out, const char* text, std::size_t length) { std::memcpy(out, text, length); }

// Reads the "e+05" / "e-324" tail that to_chars writes.
int parse_exponent(const char* first, const char* last) {
    const bool negative = *first++ == '-';
    int exponent = 0;
    for (; first != last; ++first) {
        exponent = exponent * 10 + (*first - '0');
    }
    return negative ? -exponent : exponent;
}

// Whether magnitude (positive, finite) equals digits * 10^power exactly, for
// seven digits ending in 5. Both sides are then odd * 2^k with the odd part
// unique, so it is enough to compare binary exponents and odd parts; the
// candidates are small enough for 64-bit integers or there is no match.
bool is_exact(double magnitude, std::uint64_t digits, int power) {
    const auto bits = double_bits(magnitude);
    const auto biased = static_cast<int>(bits >> mantissa_bits);
    std::uint64_t odd = bits & mantissa_mask;
    int binary_exponent = subnormal_exponent;
    if (biased != 0) {
        odd |= std::uint64_t{1} << mantissa_bits;
        binary_exponent = biased - exponent_bias;
    }
    const int zeros = std::countr_zero(odd);
    odd >>= zeros;
    binary_exponent += zeros;
    if (binary_exponent != power) {
        return false;
    }
    if (power >= 0) {
        // odd < 2^53, so the product leaves that range long before overflow.
        for (int i = 0; i < power; ++i) {
            digits *= 5;
            if (digits > odd) {
                return false;
            }
        }
        return digits == odd;
    }
    for (int i = 0; i < -power; ++i) {
        if (digits % 5 != 0) {
            return false;
        }
        digits /= 5;
    }
    return digits == odd;
}

void round_up(Rounded& r) {
    int i = kept_digits - 1;
    while (i >= 0 && r.digits[i] == '9') {
        r.digits[i--] = '0';
    }
    if (i >= 0) {
        ++r.digits[i];
    } else {
        r.digits[0] = '1';
        ++r.exponent;
    }
}

// Rounds half away from zero on the exact value. to_chars is correctly
// rounded but breaks exact ties to even, so seven digits are taken: unless
// the seventh is a 5, rounding those again cannot differ from rounding the
// value once. A seventh digit of 5 is either the exact tie, which rounds up
// here, or a value near it, which a six-digit conversion resolves.
Rounded round_exactly(double magnitude) {
    // "d.dddddde-ddd" fits with room to spare.
    char text[24];
    const std::to_chars_result seven = double_to_chars(text, text + sizeof text, magnitude,
                                                       std::chars_format::scientific, kept_digits);
    Rounded result{};
    result.digits[0] = text[0];
    copy(result.digits + 1, text + 2, kept_digits - 1);
    result.exponent = parse_exponent(text + kept_digits + 3, seven.ptr);
    const char seventh = text[kept_digits + 1];
    bool up = seventh > '5';
    if (seventh == '5') {
        std::uint64_t all_seven = 0;
        for (const char d : result.digits) {
            all_seven = all_seven * 10 + static_cast<std::uint64_t>(d - '0');
        }
        all_seven = all_seven * 10 + 5;
        if (is_exact(magnitude, all_seven, result.exponent - kept_digits)) {
            up = true;
        } else {
            const std::to_chars_result six =
                double_to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific,
                                kept_digits - 1);
            result.digits[0] = text[0];
            copy(result.digits + 1, text + 2, kept_digits - 1);
            result.exponent = parse_exponent(text + kept_digits + 2, six.ptr);
        }
    }
    if (up) {
        round_up(result);
    }
    return result;
}

constexpr int exact_powers = 38; // 10^38 < 2^128
constexpr std::array<uint128, exact_powers + 1> powers_of_ten = [] {
    std::array<uint128, exact_powers + 1> table{};
    uint128 p = 1;
    for (uint128& entry : table) {
        entry = p;
        p *= 10;
    }
    return table;
}();

constexpr std::uint64_t six_digit_end = 1000000;

// floor(m * 2^e2 * 10^k) into q and whether the part dropped is at least
// one half, in exact integer arithmetic; false where the operands would not
// fit 128 bits (the caller then takes the slower exact route).
bool scale_exactly(std::uint64_t m, int e2, int k, std::uint64_t& q, bool& half_or_more) {
    if (k >= 0) {
        // m < 2^53 and 10^22 < 2^74, so the product fits; a value of six
        // digits or fewer before the point always has e2 < 0.
        if (k > 22 || e2 >= 0 || e2 <= -128) return false;
        const auto shift = static_cast<unsigned>(-e2);
        const uint128 n = uint128{m} * powers_of_ten[static_cast<std::size_t>(k)];
        const uint128 whole = n >> shift;
        const uint128 rest = n - (whole << shift);
        half_or_more = rest >= (uint128{1} << (shift - 1));
        q = static_cast<std::uint64_t>(whole);
        return true;
    }
    const auto j = static_cast<std::size_t>(-k);
    if (e2 >= 0) {
        if (e2 > 74 || j > exact_powers) return false;
        const uint128 n = uint128{m} << static_cast<unsigned>(e2);
        const uint128 d = powers_of_ten[j];
        const uint128 rest = n % d;
        half_or_more = rest >= d - rest;
        q = static_cast<std::uint64_t>(n / d);
        return true;
    }
    // m * 2^e2 / 10^j = m / (10^j * 2^-e2), a 64-bit division when the
    // divisor fits, which it does for every value below 2^53.
    const auto shift = static_cast<unsigned>(-e2);
    if (j > 19 || shift > 63) return false;
    const uint128 wide = powers_of_ten[j] << shift;
    if ((wide >> 64) != 0) return false;
    const auto d = static_cast<std::uint64_t>(wide);
    const std::uint64_t rest = m % d;
    half_or_more = rest >= d - rest;
    q = m / d;
    return true;
}

// The nearest doubles to 10^lowest_power .. 10^highest_power, to find a
// value's decimal exponent with one comparison.
constexpr int lowest_power = -25;
constexpr int highest_power = 40;
constexpr std::array<double, highest_power - lowest_power + 1> decimal_powers{
    1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15,
    1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,
    1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,
    1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,
    1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,
    1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40};

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233"
    "34353637383940414243444546474849505152535455565758596061626364656667"
    "6869707172737475767778798081828384858687888990919293949596979899";

// m * 2^e2 * 10^k rounded half up to an integer, exactly; false where the
// operands would not fit 128 bits.
inline bool scale_and_round(std::uint64_t m, int e2, int k, std::uint64_t& q) {
    if (k >= 0 && k <= 22 && e2 < 0 && e2 > -128) {
        // m < 2^53 and 10^22 < 2^74, so the product fits. The bit just
        // below the cut says whether the dropped part is at least one half.
        const uint128 n = uint128{m} * powers_of_ten[static_cast<std::size_t>(k)];
        const uint128 halves = n >> static_cast<unsigned>(-e2 - 1);
        q = static_cast<std::uint64_t>((halves + 1) >> 1);
        return true;
    }
    bool up = false;
    if (!scale_exactly(m, e2, k, q, up)) return false;
    q += up ? 1 : 0;
    return true;
}

// Six digits rounded half away from zero straight from the binary value:
// with v = m * 2^e2 and x its decimal exponent, the digits are v * 10^(5-x)
// rounded, computed exactly. Covers normal values from about 1e-17 to 1e38,
// where data and fitted values lie; false elsewhere.
inline bool round_directly(double magnitude, std::uint64_t& digits, int& exponent) {
    const auto bits = double_bits(magnitude);
    const auto biased = static_cast<int>(bits >> mantissa_bits);
    if (biased == 0) return false;
    const std::uint64_t m = (bits & mantissa_mask) | (std::uint64_t{1} << mantissa_bits);
    const int e2 = biased - exponent_bias;
    // Magnitude lies in [2^binary, 2^(binary+1)), so x is floor(binary *
    // log10(2)) or one more (78913 / 2^18 is log10(2) closely enough for
    // every binary exponent a double has); the table decides which. A
    // table entry is only the nearest double to its power, so the rounded
    // result is checked for six digits and x corrected where it is not.
    const int binary = biased - 1023;
    int x = (binary * 78913) >> 18;
    if (x < lowest_power || x >= highest_power) return false;
    x += magnitude >= decimal_powers[static_cast<std::size_t>(x + 1 - lowest_power)] ? 1 : 0;
    std::uint64_t q = 0;
    if (!scale_and_round(m, e2, 5 - x, q)) return false;
    if (q < six_digit_end / 10 || q > six_digit_end) {
        // Only a value next to a power of ten gets here: rounding up can
        // reach 10^6 (a carry, handled below) but never beyond, or below 10^5.
        x += q < six_digit_end / 10 ? -1 : 1;
        if (!scale_and_round(m, e2, 5 - x, q)) return false;
    }
    if (q == six_digit_end) {
        q = six_digit_end / 10;
        ++x;
    }
    digits = q;
    exponent = x;
    return true;
}

// Writes the eight bytes of word at p, lowest byte first.
inline void store_word(char* p, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &word, sizeof word);
    } else {
        for (int i = 0; i < 8; ++i) {
            p[i] = static_cast<char>(word >> (8 * i));
        }
    }
}

constexpr std::uint64_t character(char c, int at) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * at);
}

// The text of six digits q (100000..999999) with decimal exponent x, as
// format_number lays it out, written with whole-word stores: the digits sit
// in one 64-bit word and each part of the text is that word, shifted, put
// in place. Stays within number_text_size - 1 bytes of p (one is the sign's).
inline char* write_six_digits(char* p, std::uint64_t q, int x) {
    const auto pair = [](std::uint64_t two, int at) {
        const char* d = digit_pairs + 2 * two;
        return character(d[0], at) | character(d[1], at + 1);
    };
    const std::uint64_t word = pair(q / 10000, 0) | pair(q / 100 % 100, 2) | pair(q % 100, 4);
    int used = kept_digits;
    for (std::uint64_t rest = q; rest % 10 == 0; rest /= 10) {
        --used;
    }
    if (x >= 0 && x <= highest_fixed_exponent) {
        const int whole = x + 1;
        store_word(p, word);
        if (whole > kept_digits) {
            p[kept_digits] = '0';
            p += whole;
        } else if (used > whole) {
            p[whole] = '.';
            store_word(p + whole + 1, word >> (8 * whole));
            p += used + 1;
        } else {
            p += whole;
        }
    } else if (x < 0 && x >= lowest_fixed_exponent) {
        const int zeros = -x - 1;
        constexpr std::uint64_t leading = character('0', 0) | character('.', 1) |
                                          character('0', 2) | character('0', 3) | character('0', 4);
        store_word(p, leading);
        store_word(p + 2 + zeros, word);
        p += 2 + zeros + used;
    } else {
        store_word(p + 1, word);
        p[0] = p[1];
        p[1] = '.';
        p += used > 1 ? used + 1 : 1;
        *p++ = 'E';
        *p++ = x < 0 ? '-' : '+';
        const int e = x < 0 ? -x : x;
        p[0] = static_cast<char>('0' + e / 100);
        p[1] = digit_pairs[2 * (e % 100)];
        p[2] = digit_pairs[2 * (e % 100) + 1];
        p += exponent_digits;
    }
    *p = '\0';
    return p;
}

} // namespace

std::size_t format_number(double value, char* out) {
    char* p = out;
    if (std::isnan(value)) {
        copy(p, "NAN", 4);
        return 3;
    }
    if (value == 0) {
        copy(p, "0", 2);
        return 1;
    }
    if (std::signbit(value)) {
        *p++ = '-';
    }
    const double magnitude = std::fabs(value);
    if (std::isinf(magnitude)) {
        copy(p, "INF", 4);
        return static_cast<std::size_t>(p - out) + 3;
    }

    std::uint64_t q = 0;
    int exponent = 0;
    if (round_directly(magnitude, q, exponent)) {
        return static_cast<std::size_t>(write_six_digits(p, q, exponent) - out);
    }
    // Outside the direct route's range (below about 1e-17, above 1e38,
    // subnormals) the exact route decides alone.
    const Rounded r = round_exactly(magnitude);
    int used = kept_digits;
    while (r.digits[used - 1] == '0') {
        --used;
    }
    const int x = r.exponent;
    if (x < lowest_fixed_exponent || x > highest_fixed_exponent) {
        *p++ = r.digits[0];
        if (used > 1) {
            *p++ = '.';
            copy(p, r.digits + 1, static_cast<std::size_t>(used - 1));
            p += used - 1;
        }
        *p++ = 'E';
        *p++ = x < 0 ? '-' : '+';
        int e = x < 0 ? -x : x;
        for (int i = exponent_digits - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + e % 10);
            e /= 10;
        }
        p += exponent_digits;
    } else if (x >= 0) {
        const int whole = x + 1;
        if (whole > kept_digits) {
            copy(p, r.digits, kept_digits);
            p += kept_digits;
            std::memset(p, '0', static_cast<std::size_t>(whole - kept_digits));
            p += whole - kept_digits;
        } else {
            copy(p, r.digits, static_cast<std::size_t>(whole));
            p += whole;
            if (used > whole) {
                *p++ = '.';
                copy(p, r.digits + whole, static_cast<std::size_t>(used - whole));
                p += used - whole;
            }
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', static_cast<std::size_t>(-x - 1));
        p += -x - 1;
        copy(p, r.digits, static_cast<std::size_t>(used));
        p += used;
    }
    *p = '\0';
    return static_cast<std::size_t>(p - out);
}

std::size_t format_decimal(std::uint32_t w, int scale, bool negative, char* out) {
    if (w == 0) {
        copy(out, "0", 2);
        return 1;
    }
    char* p = out;
    if (negative) {
        *p++ = '-';
    }
    // Six digits: w with zeros behind it; x is the power of ten of the first.
    std::uint64_t q = w;
    int x = scale + kept_digits - 1;
    while (q < six_digit_end / 10) {
        q *= 10;
        --x;
    }
    return static_cast<std::size_t>(write_six_digits(p, q, x) - out);
}

double sixth_digit_unit(double magnitude) {
    const double m = std::fabs(magnitude);
    if (!(m > 0.0) || !std::isfinite(m)) return 0.0;
    return std::pow(10.0, std::floor(std::log10(m)) - 5.0);
}

} // namespace zanfo
