/*
 * Checks the terms of a fit for Nc columns and maximum total order No. The count from count_terms
 * is held against the length of the list that term_layout builds, then against fixed values, and
 * the lists for small cases are compared entry by entry, so both size and order are pinned.
 */
#include "fit/term_layout.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using zanfo::count_terms;
using zanfo::exponent_tuple;
using zanfo::term_layout;

TEST(TermLayout, CountsMatchTheWalkAndTheBinomial) {
    for (int Nc = 2; Nc <= 5; ++Nc)
        for (int No = 0; No <= 14; ++No) {
            const auto layout = term_layout(Nc, No);
            EXPECT_EQ(count_terms(Nc, No), layout.size()) << Nc << ' ' << No;
            const std::set<exponent_tuple> unique(layout.begin(), layout.end());
            // The set drops repeats, so equal sizes mean that no exponent tuple occurs twice.
            EXPECT_EQ(unique.size(), layout.size());
            for (const auto& t : layout) {
                EXPECT_LE(t[0] + t[1] + t[2] + t[3], No);
                // Only the first Nc - 1 slots carry exponents: with Nc 3, slots 2 and 3 must stay
                // 0.
                for (int v = Nc - 1; v < 4; ++v) EXPECT_EQ(t[static_cast<std::size_t>(v)], 0);
            }
            // ascending lexicographic order
            EXPECT_TRUE(std::is_sorted(layout.begin(), layout.end()));
        }
}

TEST(TermLayout, LimitsOfNinetyTerms) {
    struct limit {
        int Nc, No;
        unsigned long long count;
    };
    // For each Nc the first pair straddles ninety, as 84 and 120 do for Nc 4.
    constexpr limit limits[] = {{2, 89, 90}, {2, 90, 91}, {3, 11, 78},  {3, 12, 91},
                                {4, 6, 84},  {4, 7, 120}, {5, 4, 70},   {5, 5, 126},
                                {5, 0, 1},   {2, 0, 1},   {5, 12, 1820}};
    for (const auto& l : limits) EXPECT_EQ(count_terms(l.Nc, l.No), l.count) << l.Nc << ' ' << l.No;
    // This count has 36 digits, too many for a 64-bit literal, so its text is compared.
    EXPECT_EQ(zanfo::term_count_text(count_terms(5, 2147483647)),
              "886151999665823995953654682301235200");
    EXPECT_EQ(zanfo::term_count_text(0), "0");
}

TEST(TermLayout, Orders) {
    using L = std::vector<exponent_tuple>;
    EXPECT_EQ(term_layout(2, 3), (L{{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}}));
    EXPECT_EQ(
        term_layout(3, 2),
        (L{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 0}}));
    EXPECT_EQ(term_layout(4, 1), (L{{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}));
    EXPECT_EQ(term_layout(5, 1),
              (L{{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}));
    // The last used slot runs fastest until the sum reaches No: {0, 0, 2, 0} is followed by {0, 1,
    // 0, 0}.
    EXPECT_EQ(term_layout(4, 2), (L{{0, 0, 0, 0},
                                    {0, 0, 1, 0},
                                    {0, 0, 2, 0},
                                    {0, 1, 0, 0},
                                    {0, 1, 1, 0},
                                    {0, 2, 0, 0},
                                    {1, 0, 0, 0},
                                    {1, 0, 1, 0},
                                    {1, 1, 0, 0},
                                    {2, 0, 0, 0}}));
}

} // namespace
