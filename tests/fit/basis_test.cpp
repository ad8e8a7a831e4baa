#include "fit/basis.hpp"
#include "fit/term_layout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace zanfo {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Primes as variable values: every term value factors back into its tuple.
constexpr std::array<double, 4> prime_X{2.0, 3.0, 5.0, 7.0};

// X1..X4 the data does not carry hold NaN, so any use of them shows up.
std::array<double, 4> with_absent_nan(std::array<double, 4> X, int Nc) {
    for (int v = Nc - 1; v < 4; ++v) {
        X[static_cast<std::size_t>(v)] = nan;
    }
    return X;
}

struct powi_case {
    double d;
    int i;
    double expected;
};

TEST(Powi, MatchesRepeatedMultiplicationAndDivision) {
    const powi_case cases[] = {
        {2.0, 3, 8.0},
        {2.0, -2, 0.25},
        {-3.0, 2, 9.0},
        {-3.0, 3, -27.0},
        {0.0, 3, 0.0},
        {0.0, 0, 1.0},
        {0.0, -1, 1.0},
        {-0.0, -2, 1.0},
        {-0.0, 3, -0.0},
        {-0.0, 2, 0.0},
        {nan, 0, 1.0},
        {5.0, 0, 1.0},
        {0.1, -2, (1.0 / 0.1) / 0.1},
        {1.1, 3, 1.1 * (1.1 * (1.1 * 1.0))},
        {1.1, -3, ((1.0 / 1.1) / 1.1) / 1.1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bits(powi(c.d, c.i)), bits(c.expected))
            << "powi(" << c.d << ", " << c.i << ") = " << powi(c.d, c.i);
    }
    // Dividing step by step is not the reciprocal of the positive power.
    EXPECT_NE(bits(powi(0.1, -2)), bits(1.0 / (0.1 * 0.1)));
    EXPECT_NE(bits(powi(1.1, -3)), bits(1.0 / (1.1 * 1.1 * 1.1)));
}

struct layout_case {
    int Nc;
    int No;
    std::vector<double> expected; // term values at X = 2, 3, 5, 7
};

TEST(FillTerms, LayoutOrderForEachColumnCount) {
    const layout_case cases[] = {
        {2, 0, {1}},
        {2, 3, {1, 2, 4, 8}},
        {3, 1, {1, 3, 2}},
        {3, 2, {1, 3, 9, 2, 6, 4}},
        {4, 1, {1, 5, 3, 2}},
        {4, 2, {1, 5, 25, 3, 15, 9, 2, 10, 6, 4}},
        {5, 1, {1, 7, 5, 3, 2}},
        {5, 2, {1, 7, 49, 5, 35, 25, 3, 21, 15, 9, 2, 14, 10, 6, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Nc=" + std::to_string(c.Nc) + " No=" + std::to_string(c.No));
        ASSERT_EQ(static_cast<int>(zanfo::count_terms(c.Nc, c.No)),
                  static_cast<int>(c.expected.size()));
        std::vector<double> t(c.expected.size(), -1.0);
        fill_terms(with_absent_nan(prime_X, c.Nc), t, c.Nc, c.No);
        for (std::size_t n = 0; n < t.size(); ++n) {
            EXPECT_EQ(bits(t[n]), bits(c.expected[n])) << "term " << n;
        }
    }
}

struct exponents {
    int e[4];
};

// Recovers (j, k, l, m) from a product of powers of 2, 3, 5 and 7. Halving is
// exact, so powers of 2 beyond 2^53 (X1 alone up to order 89) factor too.
bool factor(double value, exponents& out) {
    out = exponents{{0, 0, 0, 0}};
    if (!(value >= 1.0) || value != std::floor(value)) {
        return false;
    }
    while (value > 1.0 && std::fmod(value, 2.0) == 0.0) {
        value /= 2.0;
        ++out.e[0];
    }
    if (value > 9007199254740992.0) {
        return false;
    }
    auto rest = static_cast<std::uint64_t>(value);
    const std::uint64_t primes[4] = {2, 3, 5, 7};
    for (int v = 1; v < 4; ++v) {
        while (rest % primes[v] == 0) {
            rest /= primes[v];
            ++out.e[v];
        }
    }
    return rest == 1;
}

bool lexicographically_before(const exponents& a, const exponents& b) {
    for (int v = 0; v < 4; ++v) {
        if (a.e[v] != b.e[v]) {
            return a.e[v] < b.e[v];
        }
    }
    return false;
}

// Every order any run can use: the tuples must come out in ascending
// (j, k, l, m) order, each of total order <= No, with absent variables at 0,
// and the count must match term_count with nothing written past it.
TEST(FillTerms, EveryReachableOrderWalksAllTuplesAscending) {
    for (int Nc = 2; Nc <= 5; ++Nc) {
        for (int No = 0; static_cast<int>(zanfo::count_terms(Nc, No)) <= 90; ++No) {
            SCOPED_TRACE("Nc=" + std::to_string(Nc) + " No=" + std::to_string(No));
            const auto terms =
                static_cast<std::size_t>(static_cast<int>(zanfo::count_terms(Nc, No)));
            // The layout's count, C(No+Nc-1, Nc-1), computed independently.
            double binomial = 1.0;
            for (int i = 1; i <= Nc - 1; ++i) {
                binomial = binomial * (No + i) / i;
            }
            ASSERT_EQ(static_cast<double>(terms), binomial);

            std::vector<double> t(terms + 4, nan);
            fill_terms(with_absent_nan(prime_X, Nc), t, Nc, No);
            for (std::size_t n = terms; n < t.size(); ++n) {
                EXPECT_TRUE(std::isnan(t[n])) << "wrote past the last term at " << n;
            }
            exponents previous{{-1, 0, 0, 0}};
            for (std::size_t n = 0; n < terms; ++n) {
                exponents e{};
                ASSERT_TRUE(factor(t[n], e)) << "term " << n << " = " << t[n];
                EXPECT_LE(e.e[0] + e.e[1] + e.e[2] + e.e[3], No) << "term " << n;
                for (int v = Nc - 1; v < 4; ++v) {
                    EXPECT_EQ(e.e[v], 0) << "absent variable X" << v + 1 << " in term " << n;
                }
                EXPECT_TRUE(lexicographically_before(previous, e)) << "term " << n;
                previous = e;
            }
            // Ascending and all within order No, so with the right count none is missing.
            EXPECT_EQ(t[terms - 1], std::pow(2.0, No)) << "last term must be X1^No";
        }
    }
}

TEST(FillTerms, SpecialValues) {
    // Order 0 is the constant alone, whatever the cells hold.
    for (int Nc = 2; Nc <= 5; ++Nc) {
        std::array<double, 1> t{-1.0};
        fill_terms({nan, nan, nan, nan}, t, Nc, 0);
        EXPECT_EQ(bits(t[0]), bits(1.0)) << "Nc=" << Nc;
    }
    {
        std::array<double, 3> t{};
        fill_terms({0.0, 1e300, nan, 1e300}, t, 2, 2);
        EXPECT_EQ(bits(t[0]), bits(1.0));
        EXPECT_EQ(bits(t[1]), bits(0.0));
        EXPECT_EQ(bits(t[2]), bits(0.0));
    }
    {
        // A negative zero keeps the sign its multiplications give.
        std::array<double, 4> t{};
        fill_terms({-0.0, 1.0, 1.0, 1.0}, t, 2, 3);
        EXPECT_EQ(bits(t[1]), bits(-0.0));
        EXPECT_EQ(bits(t[2]), bits(0.0));
        EXPECT_EQ(bits(t[3]), bits(-0.0));
    }
    {
        // Huge absent cells would overflow to inf if they were ever multiplied in.
        std::array<double, 6> t{};
        fill_terms({2.0, 3.0, 1e300, 1e300}, t, 3, 2);
        const double expected[] = {1, 3, 9, 2, 6, 4};
        for (std::size_t n = 0; n < 6; ++n) {
            EXPECT_EQ(t[n], expected[n]) << "term " << n;
        }
    }
}

// Tabulated powers at the largest reachable order, and beyond it, must agree
// bit for bit with powi.
TEST(FillTerms, MatchesPowiAtHighOrders) {
    const std::array<double, 4> X{1.0 / 3.0, nan, nan, nan};
    for (const int No : {88, zanfo::max_order}) {
        std::vector<double> t(static_cast<std::size_t>(No) + 1);
        fill_terms(X, t, 2, No);
        std::vector<double> c(t.size(), 0.0);
        for (int j = 0; j <= No; ++j) {
            const auto n = static_cast<std::size_t>(j);
            EXPECT_EQ(bits(t[n]), bits(powi(X[0], j))) << "No=" << No << " j=" << j;
            c[n] = 1.0;
            EXPECT_EQ(bits(eval_fit(X, c, 2, No)), bits(powi(X[0], j)))
                << "No=" << No << " j=" << j;
            c[n] = 0.0;
        }
    }
}

TEST(EvalFit, ZeroCoefficientsGiveZero) {
    const std::vector<double> c(35, 0.0);
    EXPECT_EQ(bits(eval_fit({1.5, -2.5, 3.5, 1e10}, c, 5, 3)), bits(0.0));
}

// Nc=3, No=2: terms 1, X2, X2^2, X1, X1*X2, X1^2. The coefficient is the first
// factor, so the X1*X2 term is (c*X1)*X2, not c*(X1*X2).
TEST(EvalFit, CoefficientFirstProductsSummedInLayoutOrder) {
    const double X1 = 1.7;
    const double X2 = 1.3;
    const std::array<double, 6> c{0.3, -0.7, 1.1, 0.9, 0.3, -1.9};
    double s = 0.0;
    s = c[0] + s;
    s = c[1] * X2 + s;
    s = c[2] * (X2 * X2) + s;
    s = c[3] * X1 + s;
    s = (c[4] * X1) * X2 + s;
    s = c[5] * (X1 * X1) + s;
    const std::array<double, 4> X{X1, X2, nan, nan};
    EXPECT_EQ(bits(eval_fit(X, c, 3, 2)), bits(s));

    // These values are chosen so the dot product with the term vector differs.
    std::array<double, 6> t{};
    fill_terms(X, t, 3, 2);
    const std::array<double, 6> only_cross{0, 0, 0, 0, 0.3, 0};
    EXPECT_EQ(bits(eval_fit(X, only_cross, 3, 2)), bits((0.3 * X1) * X2));
    EXPECT_NE(bits(eval_fit(X, only_cross, 3, 2)), bits(0.3 * t[4]));

    // Summed from term 0 upward: 1 + 2^-53 rounds back to 1 twice, whereas
    // adding the small terms first would give 1 + 2^-52.
    const std::array<double, 3> tiny{1.0, 0x1p-53, 0x1p-53};
    EXPECT_EQ(bits(eval_fit({1.0, nan, nan, nan}, tiny, 2, 2)), bits(1.0));
}

// Evaluated several at a time, each fit must keep eval_fit's bits: any
// count (whole groups and a rest), every variable count, absent variables
// holding NaN, orders up to the largest.
TEST(EvalFitBlock, SameBitsAsOneAtATime) {
    struct shape {
        int Nc;
        int No;
    };
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(-2.5, 2.5);
    for (const shape sh :
         {shape{2, 0}, shape{2, 1}, shape{3, 3}, shape{4, 2}, shape{5, 4}, shape{2, 89}}) {
        const auto terms = static_cast<std::size_t>(count_terms(sh.Nc, sh.No));
        std::vector<double> c(terms);
        for (double& v : c) v = u(rng);
        std::vector<double> c2(terms);
        for (double& v : c2) v = u(rng);
        for (const std::size_t count : {0u, 1u, 3u, 4u, 5u, 8u, 13u}) {
            std::vector<std::array<double, 4>> X(count);
            for (auto& x : X) x = with_absent_nan({u(rng), u(rng), u(rng), u(rng)}, sh.Nc);
            std::vector<double> Yfit(count, nan);
            eval_fit_block(X, c, sh.Nc, sh.No, Yfit);
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(bits(Yfit[i]), bits(eval_fit(X[i], c, sh.Nc, sh.No)))
                    << "Nc=" << sh.Nc << " No=" << sh.No << " count=" << count << " i=" << i;
            // Two sets of coefficients from the same powers: each keeps its bits.
            std::vector<double> first(count, nan);
            std::vector<double> second(count, nan);
            eval_fit_block_pair(X, c, c2, sh.Nc, sh.No, first, second);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(bits(first[i]), bits(Yfit[i])) << "pair, Nc=" << sh.Nc << " i=" << i;
                ASSERT_EQ(bits(second[i]), bits(eval_fit(X[i], c2, sh.Nc, sh.No)))
                    << "pair, Nc=" << sh.Nc << " No=" << sh.No << " i=" << i;
            }
        }
    }
}

} // namespace
} // namespace zanfo
