#include "assess/printed_fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/format_number.hpp"
#include "fit/basis.hpp"
#include "support/fit_cases.hpp"

namespace zanfo {
namespace {

using test::data_row;

struct fitted {
    test::data_set data;
    int No;
    std::vector<data_row> rows;
    std::vector<double> coef;
    data_ranges ranges;
};

fitted fit_of(const test::data_set& data, int No) {
    fitted f{data, No, test::rows_of(data.text), {}, {}};
    f.coef = test::solve_fit(f.rows, data.Nc, No);
    for (const data_row& r : f.rows) widen<4>(f.ranges, {r[1], r[2], r[3], r[4]});
    return f;
}

std::vector<fitted> fits() {
    std::vector<fitted> all;
    for (int No = 1; No <= 4; ++No) all.push_back(fit_of(test::years(), No));
    for (int No = 1; No <= 3; ++No) all.push_back(fit_of(test::spreadsheet_dates(), No));
    for (const int No : {2, 6, 10}) all.push_back(fit_of(test::symmetric_interval(), No));
    for (const int No : {3, 10}) all.push_back(fit_of(test::unit_interval(), No));
    all.push_back(fit_of(test::oscillator(), 3));
    all.push_back(fit_of(test::example_set("reactor.csv", 3), 3));
    all.push_back(fit_of(test::example_set("engine.dat", 5), 2));
    all.push_back(fit_of(test::reference_set("Filip"), 10));
    all.push_back(fit_of(test::reference_set("Pontius"), 2));
    return all;
}

std::string label(const fitted& f) { return f.data.name + " order " + std::to_string(f.No); }

// The printed value of each coefficient is what its text reads back as, and
// no observation strays from the fit by more than the bound.
TEST(PrintedFit, BoundHoldsOnEveryObservation) {
    for (const fitted& f : fits()) {
        ASSERT_FALSE(f.coef.empty()) << label(f);
        const auto points = static_cast<std::int64_t>(f.rows.size());
        const printed_fit p = make_printed_fit(f.data.Nc, f.No, f.coef, f.ranges, points);
        for (std::size_t n = 0; n < f.coef.size(); ++n) {
            char text[number_text_size];
            format_number(f.coef[n], text);
            EXPECT_EQ(p.coef[n], std::strtod(text, nullptr)) << label(f) << " term " << n;
        }
        for (const data_row& r : f.rows) {
            const std::array<double, 4> X{r[1], r[2], r[3], r[4]};
            const double Yfit = eval_fit(X, f.coef, f.data.Nc, f.No);
            const double Yprinted = eval_fit(X, p.coef, f.data.Nc, f.No);
            EXPECT_LE(std::fabs(Yprinted - Yfit), p.bound) << label(f) << " X " << r[1];
        }
    }
}

// Skipping the observations the bound rules out, with a running sum of the
// squared residuals, finds what checking every one finds, one at a time or
// in blocks.
TEST(PrintedFit, SkippingLosesNoFinding) {
    int unfaithful = 0;
    for (const fitted& f : fits()) {
        const auto points = static_cast<std::int64_t>(f.rows.size());
        const printed_fit p = make_printed_fit(f.data.Nc, f.No, f.coef, f.ranges, points);
        printed_deviation every;
        printed_deviation skipping;
        printed_deviation blocks;
        double squares = 0.0;
        std::vector<std::array<double, 4>> X;
        std::vector<double> Yfit;
        std::vector<std::int64_t> lines;
        for (const data_row& r : f.rows) {
            X.push_back({r[1], r[2], r[3], r[4]});
            Yfit.push_back(eval_fit(X.back(), f.coef, f.data.Nc, f.No));
            lines.push_back(static_cast<std::int64_t>(lines.size()) + 1);
        }
        // The pass's way: blocks of 8, both sums from one evaluation, the
        // squares as they stood before the block.
        constexpr std::size_t block = 8;
        for (std::size_t i = 0; i < X.size(); ++i) {
            note_printed(Yfit[i], eval_fit(X[i], p.coef, f.data.Nc, f.No), lines[i], every);
            check_printed(p, X[i], Yfit[i], squares, lines[i], skipping);
            if (i % block == 0 && printed_check_open(p, squares)) {
                const std::size_t n = std::min(block, X.size() - i);
                std::array<double, block> fit_sums;
                std::array<double, block> printed_sums;
                eval_fit_block_pair(std::span(X).subspan(i, n), f.coef, p.coef, f.data.Nc, f.No,
                                    std::span(fit_sums.data(), n),
                                    std::span(printed_sums.data(), n));
                for (std::size_t k = 0; k < n; ++k) {
                    ASSERT_EQ(fit_sums[k], Yfit[i + k]) << label(f);
                    if (needs_printed_sum(p, fit_sums[k], squares, blocks))
                        note_printed(fit_sums[k], printed_sums[k], lines[i + k], blocks);
                }
            }
            squares += (Yfit[i] - f.rows[i][0]) * (Yfit[i] - f.rows[i][0]);
        }
        const double rms = std::sqrt(squares / static_cast<double>(points));
        EXPECT_EQ(reproduces_fit(every, rms, 0.0), reproduces_fit(skipping, rms, 0.0)) << label(f);
        EXPECT_EQ(reproduces_fit(every, rms, 0.0), reproduces_fit(blocks, rms, 0.0)) << label(f);
        if (!reproduces_fit(every, rms, 0.0)) {
            ++unfaithful;
            EXPECT_EQ(skipping.line, every.line) << label(f);
            EXPECT_EQ(skipping.Yprinted, every.Yprinted) << label(f);
            EXPECT_EQ(blocks.line, every.line) << label(f);
            EXPECT_EQ(blocks.Yprinted, every.Yprinted) << label(f);
        }
        // The largest deviation of all, wherever it can matter.
        EXPECT_EQ(code_falls_short(every, rms, 1.0, 1.0, points),
                  code_falls_short(skipping, rms, 1.0, 1.0, points))
            << label(f);
        EXPECT_EQ(code_falls_short(every, rms, 1.0, 1.0, points),
                  code_falls_short(blocks, rms, 1.0, 1.0, points))
            << label(f);
        if (every.largest.deviation > 10.0 * rms) {
            EXPECT_EQ(skipping.largest.line, every.largest.line) << label(f);
            EXPECT_EQ(blocks.largest.line, every.largest.line) << label(f);
        }
    }
    EXPECT_GT(unfaithful, 2); // the set holds fits whose printed digits fail
}

// A constant fit of 10 against fitted values that stand for the fit: the
// deviation is |10 - Yfit|, which counts only beyond 1e-5 of Yfit.
TEST(PrintedFit, WorstLineIsTheLargestDeviationBeyondTheRelativeFloor) {
    const printed_fit p{2,
                        0,
                        {10.0},
                        std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::infinity()};
    struct step {
        double Yfit;
        std::int64_t worst_line; // after this line
    };
    const step steps[] = {
        {10.00005, 0},                      // 5e-5 off, below 1e-5 of 10
        {10.5, 2},     {9.7, 2}, {10.5, 2}, // an equal deviation later keeps the first
        {-0.2, 5},     {1e9, 6},
    };
    printed_deviation worst;
    std::int64_t line = 0;
    for (const step& s : steps) {
        check_printed(p, {1.0, 1.0, 1.0, 1.0}, s.Yfit, 0.0, ++line, worst);
        EXPECT_EQ(worst.line, s.worst_line) << "line " << line;
    }
    EXPECT_EQ(worst.Yprinted, 10.0);
    EXPECT_EQ(worst.Yfit, 1e9);
}

TEST(PrintedFit, CombineKeepsTheEarlierOfEqualDeviations) {
    printed_deviation a{3, 1.0, 1.5, 0.5, {3, 1.0, 1.5, 0.5}};
    combine(a, {9, 2.0, 2.5, 0.5, {8, 2.0, 2.6, 0.6}});
    EXPECT_EQ(a.line, 3);
    EXPECT_EQ(a.largest.line, 8); // the largest of all is the later stretch's
    combine(a, {12, 2.0, 2.75, 0.75, {12, 2.0, 2.75, 0.75}});
    EXPECT_EQ(a.line, 12);
    EXPECT_EQ(a.largest.line, 12);
    combine(a, {14, 0.0, 0.0, 0.0, {13, 2.0, 2.75, 0.75}});
    EXPECT_EQ(a.largest.line, 12);
    printed_deviation none;
    combine(none, a);
    EXPECT_EQ(none.line, 12);
}

// And beyond half a unit of the sixth digit of the largest value: of values
// up to 100000 (unit 1) a deviation of 0.5 is no finding, of values up to
// 99999 (unit 0.1) it is.
TEST(PrintedFit, ReproducesUnlessBeyondATenthOfTheRmsAndTheSixDigitsOfTheValues) {
    const printed_deviation worst{7, 100.0, 100.5, 0.5, {7, 100.0, 100.5, 0.5}};
    EXPECT_TRUE(reproduces_fit(worst, 5.0, 100.5));
    EXPECT_FALSE(reproduces_fit(worst, 4.99, 100.5));
    EXPECT_FALSE(reproduces_fit(worst, 0.0, 100.5));
    EXPECT_TRUE(reproduces_fit(printed_deviation{}, 0.0, 100.5));
    EXPECT_FALSE(reproduces_fit(worst, 0.0, 99999.0));
    EXPECT_TRUE(reproduces_fit(worst, 0.0, 100000.0));
    EXPECT_TRUE(reproduces_fit(worst, 0.0, -250000.0));
}

// Below the digits of the values, the code file falls short of a fit whose
// rms error is its own accuracy and not the rounding of an exact fit: ten
// times that error, and an rms error beyond 100 roundings of the values,
// more where the terms are badly conditioned or the points many.
TEST(PrintedFit, FallsShortOnlyOfAFitFarCloserThanItsDigits) {
    const printed_deviation worst{0, 0.0, 0.0, 0.0, {30, 0.383604, 0.383606, 1.9e-6}};
    EXPECT_TRUE(code_falls_short(worst, 1.8e-9, 1.9, 4.7e6, 30));
    EXPECT_FALSE(code_falls_short(worst, 1.9e-7, 1.9, 4.7e6, 30));     // within ten rms errors
    EXPECT_FALSE(code_falls_short(worst, 1e-15, 13.0, 1.0, 21));       // an exact fit's rounding
    EXPECT_FALSE(code_falls_short(worst, 1.8e-9, 1.9, 1e18, 30));      // so bad a fit's rounding
    EXPECT_FALSE(code_falls_short(worst, 4.9e-11, 4.0, 3e4, 2000000)); // many points' rounding
    EXPECT_FALSE(code_falls_short(printed_deviation{}, 1.8e-9, 1.9, 4.7e6, 30));
    EXPECT_FALSE(code_falls_short(worst, std::nan(""), 1.9, 4.7e6, 30));
}

} // namespace
} // namespace zanfo
