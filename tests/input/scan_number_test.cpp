#include "input/scan_number.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "support/temp_dir.hpp"

namespace {

using zanfo::scan_data_line;
using zanfo::scan_int;

constexpr double keep = 1.0; // what a cell holds when the line leaves it alone

struct int_case {
    const char* text;
    bool has_value;
    int value;
    const char* rest = "";
};
constexpr int_case int_cases[] = {
    {"3", true, 3},
    {"3x", true, 3, "x"},
    {"2.5", true, 2, ".5"},
    {"3 ", true, 3, " "},
    {"  \t 4", true, 4},
    {"0x5", true, 5},
    {"0X1f", true, 31},
    {"0x", true, 0}, // "0x" alone reads the 0
    {"0xg", true, 0, "g"},
    {"010", true, 8},
    {"08", true, 0, "8"}, // octal stops at 8
    {"0", true, 0},
    {"-1", true, -1},
    {"+7", true, 7},
    {"-010", true, -10},     // a sign always means decimal
    {"+0x3", true, 0, "x3"}, // ... so the x ends the number
    {"abc", false, 0, "abc"},
    {"", false, 0},
    {"-", false, 0, "-"},
    {"+x", false, 0, "+x"},
    {" ", false, 0, " "},
    {"x12", false, 0, "x12"},
    {"2147483647", true, INT_MAX},
    {"2147483648", true, INT_MAX},
    {"99999999999999999999999", true, INT_MAX},
    {"-99999999999999999999", true, INT_MIN},
    {"0x7fffffffffffffffffff", true, INT_MAX},
};

TEST(ScanInt, ConversionRules) {
    for (const auto& c : int_cases) {
        const std::optional<int> got = scan_int(c.text);
        ASSERT_EQ(got.has_value(), c.has_value) << '"' << c.text << '"';
        const char* rest = nullptr;
        EXPECT_EQ(scan_int(c.text, rest), got) << '"' << c.text << '"';
        EXPECT_STREQ(rest, c.rest) << '"' << c.text << '"';
        if (c.has_value) {
            EXPECT_EQ(*got, c.value) << '"' << c.text << '"';
        }
    }
}

struct scan_case {
    const char* line;
    unsigned filled;              // bit 0 Y, bit v Xv
    std::array<double, 5> values; // Y, X1..X4 afterwards
};
// Every line starts from Y = 0 and cells of 1.0.
const scan_case scan_cases[] = {
    // separators
    {"1 2", 0b11, {1, 2, keep, keep, keep}},
    {"1,2", 0b11, {1, 2, keep, keep, keep}},
    {"1\t2", 0b11, {1, 2, keep, keep, keep}},
    {"1 ,, ,2", 0b11, {1, 2, keep, keep, keep}},  // two commas make no empty field
    {"1 , \t 2", 0b11, {1, 2, keep, keep, keep}}, // blanks and commas, then tabs
    {"1\t,2", 0b101, {1, keep, 2, keep, keep}},   // tab then comma: X1 stays empty
    {"  \t 3.5,4", 0b11, {3.5, 4, keep, keep, keep}},
    // adjoining signs and points
    {"1.5-2.5", 0b11, {1.5, -2.5, keep, keep, keep}},
    {"1+2", 0b11, {1, 2, keep, keep, keep}},
    {"1.5.5", 0b11, {1.5, 0.5, keep, keep, keep}},
    {"-.5 5.", 0b11, {-0.5, 5, keep, keep, keep}},
    // lone signs and points leave their slot empty
    {"- 2 3", 0b110, {0, 2, 3, keep, keep}},
    {". 2", 0b10, {0, 2, keep, keep, keep}},
    {"1 - 2", 0b101, {1, keep, 2, keep, keep}},
    {"+-3", 0b10, {0, -3, keep, keep, keep}},
    // words stop the scan
    {"1 2 abc 3", 0b11, {1, 2, keep, keep, keep}},
    {"1 2 3 4 5 junk", 0b11111, {1, 2, 3, 4, 5}},
    {"abc 1 2", 0, {0, keep, keep, keep, keep}},
    {"", 0, {0, keep, keep, keep, keep}},
    {"   ", 0, {0, keep, keep, keep, keep}},
    {" *1 2", 0, {0, keep, keep, keep, keep}},
    // surplus numbers
    {"1 2 3 4 5 6", 0b11111, {1, 2, 3, 4, 5}},
    // exponents
    {"1e3 -2.5E-2", 0b11, {1000, -0.025, keep, keep, keep}},
    {"1e+2,3", 0b11, {100, 3, keep, keep, keep}},
    {"1e 2", 0b1, {1, keep, keep, keep, keep}}, // the e has no digits, stays and ends the scan
    {"1e+ 2", 0b1, {1, keep, keep, keep, keep}},
    {"2D3 4", 0b1, {2, keep, keep, keep, keep}}, // no D exponent
    {"inf 1", 0, {0, keep, keep, keep, keep}},
    {"nan 1", 0, {0, keep, keep, keep, keep}},
    // overflow is refused, underflow reads as the nearest double
    {"1e400 2", 0b10, {0, 2, keep, keep, keep}},
    {"1 -1e99999", 0b1, {1, keep, keep, keep, keep}},
    {"1e-99999 2", 0b11, {0, 2, keep, keep, keep}},
    {"4.9e-324 2", 0b11, {4.9406564584124654e-324, 2, keep, keep, keep}},
    // white space of every kind before a number
    {"1\v\f\r2", 0b11, {1, 2, keep, keep, keep}},
    {"1\r", 0b1, {1, keep, keep, keep, keep}},
};

// Both scans: the bounded one and the one for NUL-terminated lines.
TEST(ScanDataLine, SlotsAndValues) {
    const auto terminated = [](std::string_view line, double& Y, std::array<double, 4>& X) {
        zanfo::short_decimal Y_text;
        return zanfo::scan_terminated_data_line(line, Y, X, Y_text) & zanfo::all_slots;
    };
    using scan_function = unsigned (*)(std::string_view, double&, std::array<double, 4>&);
    for (const scan_function scan : {scan_function{&scan_data_line}, scan_function{terminated}}) {
        for (const auto& c : scan_cases) {
            double Y = 0.0;
            std::array<double, 4> X{keep, keep, keep, keep};
            const unsigned filled = scan(c.line, Y, X);
            EXPECT_EQ(filled, c.filled) << '"' << c.line << '"';
            EXPECT_EQ(Y, c.values[0]) << '"' << c.line << '"';
            for (std::size_t v = 0; v < 4; ++v)
                EXPECT_EQ(X[v], c.values[v + 1]) << '"' << c.line << "\" X" << v + 1;
        }
    }
}

TEST(ScanDataLine, CellsKeepValuesOfEarlierLines) {
    double Y = 0.0;
    std::array<double, 4> X{keep, keep, keep, keep};
    scan_data_line("1 2 3 4", Y, X);
    scan_data_line("5 6", Y, X);
    EXPECT_EQ(Y, 5);
    EXPECT_EQ(X, (std::array<double, 4>{6, 3, 4, keep}));
}

TEST(ScanDataLine, StopsAtTheEndOfTheView) {
    // The view may stand inside a larger buffer: nothing behind it is read.
    const std::string text = "1 23456";
    double Y = 0.0;
    std::array<double, 4> X{keep, keep, keep, keep};
    EXPECT_EQ(scan_data_line(std::string_view(text).substr(0, 4), Y, X), 0b11u);
    EXPECT_EQ(X[0], 23);
}

TEST(ScanDataLine, LongNumbersAreCorrectlyRounded) {
    std::string digits(122, '3');
    digits[0] = '0';
    digits[1] = '.';
    double Y = 0.0;
    std::array<double, 4> X{};
    ASSERT_EQ(scan_data_line(digits, Y, X), 1u);
    EXPECT_EQ(Y, std::strtod(digits.c_str(), nullptr));
}

// On text the grammar accepts the conversion must equal strtod's bit for bit.
TEST(ScanDataLine, AgreesWithStrtod) {
    std::mt19937_64 random(20261223);
    std::uniform_int_distribution<int> digit(0, 9), length(1, 19), exponent(-330, 330), coin(0, 3);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        if (coin(random) == 0) text += '-';
        for (int n = length(random); n > 0; --n) text += static_cast<char>('0' + digit(random));
        if (coin(random) != 0) text.insert(text.size() / 2 + 1, 1, '.');
        if (coin(random) != 0) {
            text += 'e';
            text += std::to_string(exponent(random));
        }
        const double expected = std::strtod(text.c_str(), nullptr);
        double Y = 0.0;
        std::array<double, 4> X{};
        const unsigned filled = scan_data_line(text, Y, X);
        if (std::isinf(expected)) {
            EXPECT_EQ(filled, 0u) << text;
        } else {
            ASSERT_EQ(filled, 1u) << text;
            EXPECT_EQ(Y, expected) << text;
        }
    }
}

// Numbers of up to 20 digits at scales up to 10^±25 take the short exact
// route or sit just outside it (past 2^53, past 19 digits, past 10^22); on
// either side the value must be from_chars's, which strtod equals here.
TEST(ScanDataLine, ShortRouteAgreesWithStrtod) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> digit(0, 9), length(1, 20), exponent(-25, 25), coin(0, 3);
    std::uniform_int_distribution<long long> near(-2000, 2000);
    for (int i = 0; i < 300000; ++i) {
        std::string text;
        if (coin(random) == 0) text += '-';
        if (i % 4 == 0) {
            text += std::to_string((1LL << 53) + near(random)); // around the last exact integer
        } else {
            for (int n = length(random); n > 0; --n) text += static_cast<char>('0' + digit(random));
        }
        if (coin(random) != 0) {
            std::uniform_int_distribution<std::size_t> at(text[0] == '-' ? 1 : 0, text.size());
            text.insert(at(random), 1, '.');
        }
        if (coin(random) == 0) text += 'e' + std::to_string(exponent(random));
        double Y = 0.0;
        std::array<double, 4> X{};
        ASSERT_EQ(scan_data_line(text, Y, X), 1u) << text;
        ASSERT_EQ(Y, std::strtod(text.c_str(), nullptr)) << text;
        ASSERT_EQ(std::signbit(Y), text[0] == '-') << text;
        double Y_terminated = 0.0;
        zanfo::short_decimal Y_text;
        ASSERT_EQ(zanfo::scan_terminated_data_line(text, Y_terminated, X, Y_text), 1u) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(Y_terminated), std::bit_cast<std::uint64_t>(Y))
            << text;
    }
}

// A host process may run under a locale whose decimal point is a comma;
// the data must read the same. The locale is built for the test, since a
// system need not have one installed.
TEST(ScanDataLine, DecimalCommaLocaleOfTheHostChangesNothing) {
    zanfo::test::temp_dir dir;
    const std::string made = (std::filesystem::current_path() / "de_DE.UTF-8").string();
    const std::string command = "localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(made))
        GTEST_SKIP() << "localedef and the locales package are needed to build de_DE.UTF-8";
    const char* const old_path = std::getenv("LOCPATH");
    const std::string kept_path = old_path != nullptr ? old_path : "";
    const auto restore_path = [&] {
        if (old_path != nullptr)
            ::setenv("LOCPATH", kept_path.c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    };
    ::setenv("LOCPATH", std::filesystem::current_path().c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        restore_path();
        GTEST_SKIP() << "the C library of this machine cannot load the locale built here";
    }
    const double point_read = std::strtod("1.5", nullptr);

    double Y = 0.0;
    std::array<double, 4> X{};
    const zanfo::slot_mask tiny = scan_data_line("1.5e-400 2.5", Y, X);
    const double tiny_Y = Y;
    const zanfo::slot_mask tiny_negative = scan_data_line("-1.5e-400 2.5", Y, X);
    const bool negative_zero = std::signbit(Y);
    const zanfo::slot_mask huge = scan_data_line("1.5e400 2.5", Y, X);
    std::setlocale(LC_ALL, "C");
    restore_path();

    ASSERT_EQ(point_read, 1.0) << "the locale's decimal point is not a comma";
    EXPECT_EQ(tiny, 0b11u);
    EXPECT_EQ(tiny_Y, 0.0); // strtod read the text up to its point: 1
    EXPECT_EQ(tiny_negative, 0b11u);
    EXPECT_TRUE(negative_zero);
    EXPECT_EQ(huge, 0b10u);
}

} // namespace
