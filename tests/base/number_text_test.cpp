// The numbers of the findings: defined for every finite double, of either
// sign, subnormal included, and empty where a resolution cannot be written.
#include "base/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zanfo {
namespace {

constexpr double denormal = std::numeric_limits<double>::denorm_min();
constexpr double tiny = std::numeric_limits<double>::min();
constexpr double largest = std::numeric_limits<double>::max();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct plain_case {
    double value;
    double step;
    const char* text;
};

TEST(NumberText, PlainFigureOfEitherSignIsTheSameDigits) {
    constexpr plain_case cases[] = {
        {1.79769, 1e-5, "1.79769"},
        {101325.0, 1.0, "101325"},
        {46016.5, 0.1, "46016.5"},
        {0.5, 0.01, "0.5"},
        {1e-5, 1e-5, "1E-5"}, // below 1e-3: the figure's own form
        {2460860.0, 10.0, "2460860"},
        {3e20, 1e18, "3E20"}, // beyond the fixed form
        {1.7976931, 1e-7, "1.7976931"},
        {largest, 1e307, "1.8E308"},
        {tiny, tiny, "2E-308"},
        {3e-320, 1e-5, "3E-320"}, // a subnormal value at a normal step
    };
    for (const plain_case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(plain_figure(c.value, c.step), c.text);
        EXPECT_EQ(plain_figure(-c.value, c.step), std::string("-") + c.text);
    }
}

TEST(NumberText, PlainFigureOfZeroAndOfWhatRoundsToIt) {
    EXPECT_EQ(plain_figure(0.0, 1.0), "0");
    EXPECT_EQ(plain_figure(-0.0, 1e-5), "0");
    EXPECT_EQ(plain_figure(-0.004, 0.01), "0"); // not "-0"
    EXPECT_EQ(plain_figure(0.0, tiny), "0");
}

// A step below the normal range (here 1E-325, which is 0 as a double, and
// the subnormal ones) cannot be written to: the text says nothing.
TEST(NumberText, PlainFigureIsEmptyWhereTheStepOrValueCannotBeWritten) {
    constexpr plain_case cases[] = {
        {4.9e-324, 0.0, ""},  {4.9e-324, denormal, ""}, {1e-310, 1e-311, ""},
        {1.0, -1.0, ""},      {1.0, infinity, ""},      {infinity, 1.0, ""},
        {-infinity, 1.0, ""}, {std::nan(""), 1.0, ""},  {1.0, std::nan(""), ""},
    };
    for (const plain_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.step);
        EXPECT_EQ(plain_figure(c.value, c.step), c.text);
    }
}

TEST(NumberText, ExactTextReadsBackOfEitherSign) {
    struct exact_case {
        double value;
        const char* text;
    };
    constexpr exact_case cases[] = {
        {-1.7976932, "-1.7976932"},
        {1.797693, "1.797693"},
        {-101325.002, "-101325.002"},
        {-0.0, "0"},
        {1.5e-7, "1.5E-7"},
        {-4.9e-324, "-5E-324"},
        {-1e-323, "-1E-323"},
        {1e15, "1E15"},
        {-largest, "-1.7976931348623157E308"},
    };
    for (const exact_case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(exact_text(c.value), c.text);
    }
}

TEST(NumberText, FigureTextKeepsItsDigitsWithinADouble) {
    EXPECT_EQ(figure_text(-101325.0, 1), "-1E5");
    EXPECT_EQ(figure_text(2e15, 2), "2E15");
    EXPECT_EQ(figure_text(1.0 / 3.0, 40), "0.33333333333333331"); // at most 17
    EXPECT_EQ(figure_text(4.9e-324, 2), "4.9E-324");
}

TEST(NumberText, PowersOfTenOnlyWithinTheNormalRange) {
    struct power_case {
        int exponent;
        const char* text;
    };
    constexpr power_case cases[] = {
        {0, "1"},   {9, "1E9"},       {-9, "1E-9"}, {308, "1E308"}, {309, ""},
        {321, ""},  {-307, "1E-307"}, {-308, ""}, // 1E-308 is below the smallest normal double
        {-400, ""},
    };
    for (const power_case& c : cases) {
        SCOPED_TRACE(c.exponent);
        EXPECT_EQ(power_of_ten_text(c.exponent), c.text);
    }
}

} // namespace
} // namespace zanfo
