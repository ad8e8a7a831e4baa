#include "base/format_number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "support/number_reference.hpp"

// Where the program's text deliberately differs from the C library's "%.6G":
//  - the exponent always has three digits: "1.5E+010", not "1.5E+10";
//  - a decimal exponent of exactly 6 stays in fixed form: "1234570", not
//    "1.23457E+06";
//  - an exact tie at the seventh digit rounds away from zero: 1.015625 gives
//    "1.01563", not "1.01562";
//  - zero and NaN never carry a sign: -0.0 gives "0", not "-0", and a NaN
//    with its sign bit set gives "NAN", not "-NAN".
// Everywhere else the two agree, which SameAsCLibraryApartFromKnownDifferences
// checks on random values.

namespace {

std::string formatted(double value) {
    char out[zanfo::number_text_size];
    std::memset(out, '#', sizeof out);
    const std::size_t length = zanfo::format_number(value, out);
    EXPECT_LT(length, sizeof out);
    EXPECT_EQ(std::strlen(out), length) << std::hexfloat << value;
    return std::string(out);
}

std::string c_library_text(double value) {
    char out[32];
    std::snprintf(out, sizeof out, "%.6G", value);
    return out;
}

using zanfo::test::reference_format;

struct Case {
    double value;
    const char* text;
};

void expect_all(const Case* first, const Case* last) {
    for (; first != last; ++first) {
        EXPECT_EQ(formatted(first->value), first->text)
            << std::hexfloat << first->value << std::defaultfloat << " (" << first->value << ")";
    }
}

template <std::size_t N> void expect_all(const Case (&cases)[N]) { expect_all(cases, cases + N); }

TEST(FormatNumber, FixedAndExponentForms) {
    constexpr Case cases[] = {
        {42, "42"},
        {1.5, "1.5"},
        {-0.5, "-0.5"},
        {100000, "100000"},
        {1234567, "1234570"},
        {2e6, "2000000"},
        {999999.4, "999999"},
        {12345678, "1.23457E+007"},
        {2e7, "2E+007"},
        {1.5e10, "1.5E+010"},
        {1e300, "1E+300"},
        {0.0001, "0.0001"},
        {0.000123456, "0.000123456"},
        {0.00001, "1E-005"},
        {0.000025, "2.5E-005"},
        {3e-7, "3E-007"},
        {1e-300, "1E-300"},
        {0.3, "0.3"},
        {-1234.5, "-1234.5"},
        {-12345678, "-1.23457E+007"},
        {-0.000123456, "-0.000123456"},
    };
    expect_all(cases);
}

// Exactly representable values whose seventh digit is a 5 followed by
// nothing: these round up, where round-half-even would not.
TEST(FormatNumber, ExactTiesRoundAwayFromZero) {
    constexpr Case cases[] = {
        {1.015625, "1.01563"}, // 65/64
        {-1.015625, "-1.01563"},
        // 79/64, odd sixth digit: the same under either rule
        {1.234375, "1.23438"},
        {1234565, "1234570"},
        {12345650, "1.23457E+007"},
        {1234565e3, "1.23457E+009"},
        {1234565e14, "1.23457E+020"}, // 1234565 * 5^14 still fits in 53 bits
        {123456.5, "123457"},
        {0.0009765625, "0.000976563"}, // 2^-10
        {0x1p-20 * 5, "4.76837E-006"}, // 4.76837158203125e-6, not a tie: checks the 5 test
    };
    expect_all(cases);
}

// Decimal literals that look like ties are not exact; the stored double lies
// to one side and that side decides.
TEST(FormatNumber, NearTiesFollowTheStoredValue) {
    constexpr Case cases[] = {
        {0.1234565, "0.123456"}, // 0.12345649999999999679...
        {1.234565, "1.23456"},   // 1.23456499999999991246...
        {99999.95, "99999.9"},   // 99999.949999999997089...
        {1.000005e21, "1E+021"}, // 1.00000499999999996723e21, too wide to be exact
        {0.000099999949, "9.99999E-005"},
        {1.2345650000001, "1.23457"}, // seventh digit 5 with more digits after it
        {1.2345649999999, "1.23456"},
    };
    expect_all(cases);
}

TEST(FormatNumber, RoundingCarriesIntoNewDigit) {
    constexpr Case cases[] = {
        {999999.7, "1000000"},
        {999999.5, "1000000"}, // exact tie
        {9999995, "1E+007"},   // exact tie, carries out of fixed form
        {9999999.6, "1E+007"},
        {9.999995, "10"}, // 9.99999500000000018928...
        {0.9999995, "1"},
        {0.0009999995, "0.001"},
        {0.00009999995, "0.0001"}, // carries from exponent form into fixed form
        {0.000999999, "0.000999999"},
        {-999999.7, "-1000000"},
        {9.999996e99, "1E+100"},
    };
    expect_all(cases);
}

TEST(FormatNumber, RangeExtremes) {
    constexpr Case cases[] = {
        {DBL_MAX, "1.79769E+308"},
        {-DBL_MAX, "-1.79769E+308"},
        {DBL_MIN, "2.22507E-308"},
        {DBL_MIN - std::numeric_limits<double>::denorm_min(), "2.22507E-308"}, // largest subnormal
        {std::numeric_limits<double>::denorm_min(), "4.94066E-324"},
        {-std::numeric_limits<double>::denorm_min(), "-4.94066E-324"},
        {3 * std::numeric_limits<double>::denorm_min(), "1.4822E-323"},
        {1e-320, "9.99989E-321"}, // subnormal spacing shows
        {1e-310, "1E-310"},
    };
    expect_all(cases);
}

TEST(FormatNumber, SpecialValues) {
    constexpr Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::bit_cast<double>(std::uint64_t{0x7ff0000000000001}), "NAN"}, // signalling
    };
    expect_all(cases);
}

TEST(FormatNumber, LongestTextFits) {
    constexpr Case cases[] = {
        {-1.23456e-300, "-1.23456E-300"},
        {-0.000123456, "-0.000123456"},
    };
    expect_all(cases);
    EXPECT_EQ(formatted(-1.23456e-300).size(), 13U);
}

// Values that stress the tie test: odd multiples of powers of two have finite
// decimal expansions, and those built from seven-digit numbers ending in 5
// are exact ties whenever they fit in a double.
double tie_candidate(std::mt19937_64& rng) {
    std::uniform_int_distribution<std::uint64_t> seven(100000, 999999);
    std::uniform_int_distribution<int> power(-10, 15);
    const std::uint64_t d = seven(rng) * 10 + 5;
    const int k = power(rng);
    if (k >= 0) {
        std::uint64_t odd = d;
        for (int i = 0; i < k; ++i) {
            odd *= 5;
        }
        return std::ldexp(static_cast<double>(odd), k); // exact only while odd < 2^53
    }
    std::uint64_t q = d;
    for (int i = 0; i < -k; ++i) {
        q /= 5; // not a tie unless 5^-k divides d; still a useful near miss
    }
    return std::ldexp(static_cast<double>(q | 1), k);
}

double random_value(std::mt19937_64& rng, int kind) {
    switch (kind) {
    case 0:
        return std::bit_cast<double>(rng());
    case 1: {
        // Short decimals at every scale, as data files hold them.
        std::uniform_int_distribution<std::uint64_t> mantissa(1, 99999999);
        std::uniform_int_distribution<int> exponent(-330, 310);
        char text[40];
        std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(mantissa(rng)),
                      exponent(rng));
        return std::strtod(text, nullptr);
    }
    case 2: {
        // Seven-digit numbers ending in 5 near the fixed/exponent boundaries.
        std::uniform_int_distribution<std::uint64_t> mantissa(100000, 999999);
        std::uniform_int_distribution<int> exponent(-14, 2);
        char text[40];
        std::snprintf(text, sizeof text, "%llu5e%d", static_cast<unsigned long long>(mantissa(rng)),
                      exponent(rng));
        return std::strtod(text, nullptr);
    }
    case 3:
        // Subnormals, whose round-trip digits say little about the value.
        return std::bit_cast<double>(rng() & ((std::uint64_t{1} << 52) - 1));
    default:
        return tie_candidate(rng);
    }
}

constexpr std::uint64_t property_seed = 0x5eed2024u;
constexpr int property_rounds = 400000;
constexpr int value_kinds = 5;

TEST(FormatNumber, MatchesExactHalfUpReference) {
    std::mt19937_64 rng(property_seed);
    int ties = 0;
    for (int i = 0; i < property_rounds; ++i) {
        const double value = random_value(rng, i % value_kinds);
        const auto r = reference_format(value);
        ties += r.tie ? 1 : 0;
        ASSERT_EQ(formatted(value), r.text)
            << "seed " << property_seed << " round " << i << ": " << std::hexfloat << value;
    }
    // Otherwise the generator has stopped producing the cases that matter.
    EXPECT_GT(ties, property_rounds / value_kinds / 4);
}

TEST(FormatNumber, SameAsCLibraryApartFromKnownDifferences) {
    std::mt19937_64 rng(property_seed + 1);
    int compared = 0;
    for (int i = 0; i < property_rounds; ++i) {
        const double value = random_value(rng, i % value_kinds);
        const auto r = reference_format(value);
        if (r.tie || r.exponent_after == 6 || std::isnan(value) || value == 0) {
            continue;
        }
        std::string ours = formatted(value);
        // Back to the C library's two-digit minimum exponent.
        const std::size_t e = ours.find('E');
        if (e != std::string::npos && ours[e + 2] == '0') {
            ours.erase(e + 2, 1);
        }
        ++compared;
        ASSERT_EQ(ours, c_library_text(value))
            << "seed " << property_seed + 1 << " round " << i << ": " << std::hexfloat << value;
    }
    EXPECT_GT(compared, property_rounds / 2);
}

TEST(FormatNumber, DiffersFromCLibraryWhereIntended) {
    struct Difference {
        double value;
        const char* ours;
        const char* c_library;
    };
    constexpr Difference cases[] = {
        {1.5e10, "1.5E+010", "1.5E+10"},
        {1234567, "1234570", "1.23457E+06"},
        {1.015625, "1.01563", "1.01562"},
        {1234565, "1234570", "1.23456E+06"},
        {0.0009765625, "0.000976563", "0.000976562"},
        {-0.0, "0", "-0"},
        {-std::numeric_limits<double>::quiet_NaN(), "NAN", "-NAN"},
    };
    for (const Difference& c : cases) {
        EXPECT_EQ(formatted(c.value), c.ours) << std::hexfloat << c.value;
        EXPECT_EQ(c_library_text(c.value), c.c_library) << std::hexfloat << c.value;
    }
}

// Whatever the rounding details, the text must read back to within half a
// unit of the sixth digit of the value (plus the read's own rounding).
TEST(FormatNumber, ReadsBackWithinHalfUnitOfSixthDigit) {
    std::mt19937_64 rng(property_seed + 2);
    for (int i = 0; i < property_rounds; ++i) {
        const double value = random_value(rng, i % value_kinds);
        if (!std::isfinite(value) || value == 0) {
            continue;
        }
        const std::string text = formatted(value);
        const double back = std::strtod(text.c_str(), nullptr);
        const int exponent = reference_format(value).exponent_before;
        const long double half_unit = 0.5L * std::pow(10.0L, exponent - 5);
        const long double spacing =
            std::fabs(static_cast<long double>(std::nextafter(value, 0.0)) - value);
        const long double error = std::fabs(static_cast<long double>(back) - value);
        ASSERT_LE(error, (half_unit + spacing) * (1 + 1e-12L))
            << "seed " << property_seed + 2 << " round " << i << ": " << std::hexfloat << value
            << " -> " << text;
    }
}

// Values where the digits come straight from the binary value in integer
// arithmetic (about 1e-17 to 1e38): full-precision values, exact ties and
// their neighbours, carries to a new leading digit, powers of ten.
TEST(FormatNumber, OrdinaryScalesMatchExactHalfUpReference) {
    std::mt19937_64 rng(property_seed + 3);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> scale(-18, 39), step(-3, 3), kind(0, 3);
    int ties = 0;
    for (int i = 0; i < 300000; ++i) {
        const int e = scale(rng);
        double value = 0.0;
        switch (kind(rng)) {
        case 0:
            value = mantissa(rng) * std::pow(10.0, e);
            break;
        case 1:
            value = tie_candidate(rng);
            break;
        case 2:
            value = 9.999995 * std::pow(10.0, e);
            break;
        default:
            value = std::pow(10.0, e);
            break;
        }
        for (int s = step(rng); s != 0; s += s < 0 ? 1 : -1) {
            value = std::nextafter(value, s < 0 ? 0.0 : HUGE_VAL);
        }
        if (i % 2 != 0) {
            value = -value;
        }
        const auto r = reference_format(value);
        ties += r.tie ? 1 : 0;
        ASSERT_EQ(formatted(value), r.text)
            << "seed " << property_seed + 3 << " round " << i << ": " << std::hexfloat << value;
    }
    EXPECT_GT(ties, 1000);
}

// A Y read as a short decimal is written from its digits; the text must be
// the one its double gets. Random decimals plus the edges: one digit, six
// nines (the carry that cannot happen), the fixed-form borders.
TEST(FormatDecimal, SameTextAsTheDoubleItReadsAs) {
    std::mt19937_64 rng(property_seed + 4);
    std::uniform_int_distribution<std::uint32_t> w_of(0, 999999);
    std::uniform_int_distribution<int> scale_of(-22, 22), coin(0, 1);
    const auto check = [](std::uint32_t w, int scale, bool negative) {
        char text[40];
        std::snprintf(text, sizeof text, "%s%ue%d", negative ? "-" : "", w, scale);
        char out[zanfo::number_text_size];
        std::memset(out, '#', sizeof out);
        const std::size_t n = zanfo::format_decimal(w, scale, negative, out);
        ASSERT_EQ(std::strlen(out), n) << text;
        ASSERT_EQ(std::string(out), formatted(std::strtod(text, nullptr))) << text;
    };
    for (int i = 0; i < 300000; ++i) check(w_of(rng), scale_of(rng), coin(rng) != 0);
    for (const std::uint32_t w : {0u, 1u, 5u, 10u, 999999u, 100000u, 123456u, 120000u})
        for (int scale = -22; scale <= 22; ++scale) {
            check(w, scale, false);
            check(w, scale, true);
        }
}

// The unit of the sixth digit is what two six-digit texts of values of that
// size differ by at the least.
TEST(FormatNumber, SixthDigitUnit) {
    const struct {
        double magnitude;
        double unit;
    } cases[] = {{101325.0, 1.0},     {1e7, 100.0}, {-2.5, 1e-5}, {999.9, 1e-3},   {1000.0, 1e-2},
                 {7.25e-170, 1e-175}, {0.0, 0.0},   {-0.0, 0.0},  {HUGE_VAL, 0.0}, {NAN, 0.0}};
    for (const auto& c : cases) {
        const double unit = zanfo::sixth_digit_unit(c.magnitude);
        EXPECT_NEAR(unit, c.unit, 1e-9 * c.unit) << c.magnitude;
        if (c.unit == 0.0) {
            EXPECT_EQ(unit, 0.0) << c.magnitude;
        }
    }
    char a[zanfo::number_text_size];
    char b[zanfo::number_text_size];
    zanfo::format_number(101325.0, a);
    zanfo::format_number(101325.0 + zanfo::sixth_digit_unit(101325.0), b);
    EXPECT_STRNE(a, b);
}

} // namespace
