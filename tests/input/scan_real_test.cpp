/*
 * Runs a table of texts through scan_real and checks that each is accepted or refused as listed,
 * and that accepted ones give exactly the listed double, without tolerance.
 */
#include "input/scan_number.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct real_case {
    const char* text;
    bool valid;
    // Compared only when valid is true; the 0 in refused rows is never looked at.
    double value;
};
constexpr real_case real_cases[] = {
    {"2.385", true, 2.385},
    {"-0.5", true, -0.5},
    {"+7", true, 7},
    {"1.23457E+007", true, 1.23457e7},
    {"2.5E-005", true, 2.5e-5},
    {".5", true, 0.5},
    {"5.", true, 5},
    {"1e-400", true, 0},
    // Whole text or nothing: what the data-line scan would stop at is refused here.
    {"", false, 0},
    {" 1", false, 0},
    {"1 ", false, 0},
    {"1e", false, 0},
    {"1e+", false, 0},
    {"-", false, 0},
    {".", false, 0},
    {"1,5", false, 0},
    {"0x10", false, 0},
    {"INF", false, 0},
    {"NAN", false, 0},
    {"1D3", false, 0},
    {"1e400", false, 0}, // too large for a double
};

TEST(ScanReal, WholeTextIsOneNumber) {
    for (const auto& c : real_cases) {
        const std::optional<double> value = zanfo::scan_real(c.text);
        EXPECT_EQ(value.has_value(), c.valid) << '"' << c.text << '"';
        // EXPECT_EQ lets the loop go on after a mismatch, so a wrongly refused text arrives here
        // as an empty optional that must not be dereferenced.
        if (value && c.valid) {
            EXPECT_EQ(*value, c.value) << "\"" << c.text << "\"";
        }
    }
}

} // namespace
