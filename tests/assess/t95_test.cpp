/*
 * Pins zanfo::t95 over three ranges of degrees of freedom: a constant at 1 and below, fitted
 * values from 2 to 120, and another constant from 121 up.
 */
#include "assess/t95.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(T95, FewDegreesOfFreedomGiveTheOneDegreePoint) {
    for (const std::int64_t df : {std::int64_t{1}, std::int64_t{0}, std::int64_t{-1},
                                  std::int64_t{-1000}, std::numeric_limits<std::int64_t>::min()}) {
        // The constant is compared exactly, down to the smallest int64, where subtracting one or
        // negating would overflow.
        EXPECT_EQ(zanfo::t95(df), 12.706) << "df=" << df;
    }
}

TEST(T95, ManyDegreesOfFreedomGiveTheNormalPoint) {
    for (const std::int64_t df :
         {std::int64_t{121}, std::int64_t{40000}, std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(zanfo::t95(df), 1.96) << "df=" << df;
    }
}

TEST(T95, RationalFitValues) {
    struct Case {
        std::int64_t df;
        double expected;
    };
    constexpr Case cases[] = {
        {2, 4.303043403},  {3, 3.181880541},  {5, 2.570647524},
        {10, 2.228218377}, {30, 2.042284605}, {120, 1.979954001},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(zanfo::t95(c.df), c.expected, 1e-9) << "df=" << c.df;
    }
}

// A confidence interval must narrow as data are added; a sign slip in one
// coefficient would show up as a bump somewhere in the fitted range.
TEST(T95, StrictlyDecreasingOverFittedRange) {
    double previous = zanfo::t95(2);
    for (std::int64_t df = 3; df <= 120; ++df) {
        const double current = zanfo::t95(df);
        EXPECT_LT(current, previous) << "df=" << df;
        previous = current;
    }
    // The loop covers only fitted values, so both joins are checked here: 1.979954 at 120 against
    // 1.96 at 121, and 4.303043 at 2 against 12.706 at 1.
    EXPECT_GT(zanfo::t95(120), zanfo::t95(121));
    EXPECT_LT(zanfo::t95(2), zanfo::t95(1));
}

} // namespace
