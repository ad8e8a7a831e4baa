// The page's stand-ins for the floating-point to_chars and from_chars, held
// to the standard library's bits here, where the library has them: every
// form the core uses, over random bit patterns of every exponent (subnormals
// included), the exact ties of six and two digits, and the texts at the
// edges of the range.
#include "base/double_chars.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zanfo {
namespace {

double from_bits(std::uint64_t bits) {
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Finite doubles of every exponent, both signs, and the awkward ones.
std::vector<double> sample_values() {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.5,
                                  0.125,
                                  1e15,
                                  1e-4,
                                  9.5e-5,
                                  123456.5,
                                  0.0000125,
                                  2.5,
                                  1e23,
                                  5e-324,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min()};
    for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e)); // powers of two
    std::mt19937_64 random(20270103);
    for (int k = 0; k < 100000; ++k) {
        const double v = from_bits(random());
        if (std::isfinite(v)) values.push_back(v);
    }
    for (int k = 0; k < 50000; ++k) { // short decimals, as data and results hold
        const auto digits = static_cast<double>(random() % 10000000);
        values.push_back(digits / std::pow(10.0, static_cast<double>(random() % 12)));
    }
    return values;
}

std::string library_text(double v, int form, int precision) {
    char text[1100];
    std::to_chars_result r{};
    if (form == 0) r = std::to_chars(text, text + sizeof text, v);
    if (form == 1) r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    if (form == 2) r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
    if (form == 3)
        r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, precision);
    if (form == 4)
        r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, precision);
    return std::string(text, r.ptr);
}

std::string printf_text(double v, int form, int precision) {
    char text[1100];
    std::to_chars_result r{};
    if (form == 0) r = printf_chars::to_chars(text, text + sizeof text, v);
    if (form == 1)
        r = printf_chars::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    if (form == 2)
        r = printf_chars::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
    if (form == 3)
        r = printf_chars::to_chars(text, text + sizeof text, v, std::chars_format::scientific,
                                   precision);
    if (form == 4)
        r = printf_chars::to_chars(text, text + sizeof text, v, std::chars_format::fixed,
                                   precision);
    return std::string(text, r.ptr);
}

TEST(DoubleChars, EveryFormWritesTheLibrarysText) {
    // The forms the core uses: shortest plain (the picture's scales),
    // shortest fixed and scientific (exact_text), six and seven digits
    // (format_number), two decimals (the picture's coordinates).
    struct form {
        int kind;
        int precision;
        const char* name;
    };
    const form forms[] = {{0, 0, "shortest"}, {1, 0, "shortest fixed"}, {2, 0, "shortest e"},
                          {3, 6, "%.6e"},     {3, 5, "%.5e"},           {4, 2, "%.2f"}};
    int mismatches = 0;
    for (const double v : sample_values()) {
        for (const form& f : forms) {
            if (f.kind == 1 && std::fabs(v) >= 1e15) continue; // exact_text writes those in e
            if (f.kind == 4 && std::fabs(v) > 1e7) continue;   // coordinates are clamped to 1e6
            const std::string expected = library_text(v, f.kind, f.precision);
            const std::string got = printf_text(v, f.kind, f.precision);
            if (expected != got && ++mismatches <= 10)
                ADD_FAILURE() << f.name << " of " << expected << ": " << got;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DoubleChars, ExactTiesRoundAsTheLibraryRounds) {
    // Ties of the seventh and third digit: the library breaks them to
    // even, which format_number relies on knowing.
    for (const double v :
         {0.125, 0.375, 2.5, 1234565.0, 1.0000005, 0.0000125, 12.345, 8.125, 1.5, 2.675}) {
        for (const auto& [kind, precision] : {std::pair{3, 5}, std::pair{3, 6}, std::pair{4, 2}})
            EXPECT_EQ(printf_text(v, kind, precision), library_text(v, kind, precision)) << v;
    }
}

TEST(DoubleChars, ReadsTheLibrarysValues) {
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "1",
                                      "0.1",
                                      "1e-400",
                                      "-1e-400",
                                      "1e400",
                                      "2.4703282292062327e-324",
                                      "2.4703282292062328e-324",
                                      "1.7976931348623158e308",
                                      "1.7976931348623159e308",
                                      "9007199254740993",
                                      "0.30000000000000004",
                                      ".5",
                                      "5.",
                                      "000123.4500",
                                      "1E5",
                                      "123456789012345678901234567890e-10"};
    std::mt19937_64 random(7);
    for (const double v : sample_values()) {
        if (texts.size() > 120000) break;
        texts.push_back(library_text(v, 2, 0));
        texts.push_back(library_text(v, 3, static_cast<int>(random() % 25)));
    }
    for (int k = 0; k < 20000; ++k) { // long digit strings, near and far from halfway
        std::string t = std::to_string(random() % 10) + ".";
        for (int d = 0; d < 30; ++d) t += static_cast<char>('0' + random() % 10);
        t += "e" + std::to_string(static_cast<int>(random() % 600) - 300);
        texts.push_back(t);
    }
    int mismatches = 0;
    for (const std::string& t : texts) {
        double expected = 42.0;
        double got = 42.0;
        const auto a = std::from_chars(t.data(), t.data() + t.size(), expected);
        const auto b = printf_chars::from_chars(t.data(), t.data() + t.size(), got);
        const bool same =
            a.ec == b.ec && a.ptr == b.ptr && std::memcmp(&expected, &got, sizeof got) == 0;
        if (!same && ++mismatches <= 10)
            ADD_FAILURE() << t << ": library " << static_cast<int>(a.ec) << " "
                          << (a.ptr - t.data()) << " " << expected << ", printf "
                          << static_cast<int>(b.ec) << " " << (b.ptr - t.data()) << " " << got;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DoubleChars, BitsAreTheDoublesBits) {
    EXPECT_EQ(double_bits(1.0), 0x3ff0000000000000u);
    EXPECT_EQ(double_bits(-0.0), 0x8000000000000000u);
    EXPECT_EQ(double_bits(5e-324), 1u);
}

} // namespace
} // namespace zanfo
