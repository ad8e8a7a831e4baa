#include "fit/gauss_solve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace zanfo {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double eps = std::numeric_limits<double>::epsilon();
constexpr double sentinel = -12345.0;

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

const double tolerance = std::sqrt(1.175494351e-38);

constexpr auto solved = solve_status::solved;
constexpr auto below = solve_status::pivot_below_tolerance;

struct one_by_one {
    double a;
    double b;
    solve_status status;
    double x;
};

TEST(GaussSolve, OneUnknown) {
    const one_by_one cases[] = {
        {4.0, 2.0, solved, 0.5},
        {-4.0, 2.0, solved, -0.5},
        {tolerance, tolerance, solved, 1.0},
        {-tolerance, tolerance, solved, -1.0},
        {std::nextafter(tolerance, 0.0), 1.0, below, sentinel},
        {1e-20, 1.0, below, sentinel},
        {0.0, 1.0, below, sentinel},
        {nan, 1.0, below, sentinel},
    };
    for (const auto& c : cases) {
        std::array<double, 1> A{c.a};
        std::array<double, 1> b{c.b};
        std::array<double, 1> x{sentinel};
        EXPECT_EQ(gauss_solve(A, b, x, 1), c.status) << "a=" << c.a;
        EXPECT_EQ(bits(x[0]), bits(c.x)) << "a=" << c.a;
    }
}

TEST(GaussSolve, SizeOutOfRangeTouchesNothing) {
    std::vector<double> A(129 * 129, 3.0);
    std::vector<double> b(129, 5.0);
    std::vector<double> x(129, sentinel);
    EXPECT_EQ(gauss_solve(A, b, x, 0), solve_status::no_unknowns);
    EXPECT_EQ(gauss_solve(A, b, x, -3), solve_status::no_unknowns);
    EXPECT_EQ(gauss_solve(A, b, x, 129), solve_status::too_many_unknowns);
    EXPECT_TRUE(std::all_of(A.begin(), A.end(), [](double v) { return v == 3.0; }));
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](double v) { return v == 5.0; }));
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](double v) { return v == sentinel; }));
}

// A zero diagonal with unit off-diagonal: the pivot comes from row 0, so only
// columns are interchanged and the solution has to be un-permuted.
TEST(GaussSolve, ColumnInterchangeOnly) {
    std::array<double, 4> A{0.0, 1.0, 1.0, 0.0};
    std::array<double, 2> b{2.0, 3.0};
    std::array<double, 2> x{sentinel, sentinel};
    ASSERT_EQ(gauss_solve(A, b, x, 2), solved);
    EXPECT_EQ(x[0], 3.0);
    EXPECT_EQ(x[1], 2.0);
    EXPECT_EQ(A[0], 1.0); // columns swapped, rows left in place
    EXPECT_EQ(A[1], 0.0);
    EXPECT_EQ(A[2], 0.0);
    EXPECT_EQ(A[3], 1.0);
}

// |A(0,1)| = |A(1,0)| = 3: the first one found in the row-by-row search wins,
// since a later one must be strictly larger. Taking A(1,0) instead would swap
// rows and give different last bits.
TEST(GaussSolve, TiedPivotTakesTheFirstFound) {
    std::array<double, 4> A{1.0, -3.0, 3.0, 2.0};
    std::array<double, 2> b{1.0, 1.0};
    std::array<double, 2> x{sentinel, sentinel};
    ASSERT_EQ(gauss_solve(A, b, x, 2), solved);

    // By hand: columns interchanged to ((-3, 1), (2, 3)), unknowns (x1, x0).
    const double f = 2.0 / -3.0;
    const double b1 = 1.0 - 1.0 * f;
    const double a11 = 3.0 - 1.0 * f;
    const double y1 = b1 / a11;
    const double y0 = (1.0 - (1.0 * y1 + 0.0)) / -3.0;
    EXPECT_EQ(bits(x[0]), bits(y1));
    EXPECT_EQ(bits(x[1]), bits(y0));
    EXPECT_EQ(A[0], -3.0);
    EXPECT_EQ(A[1], 1.0);
    EXPECT_EQ(A[2], 2.0); // the multiplier's source stays in place
    EXPECT_EQ(bits(A[3]), bits(a11));

    // The row-interchange route, for contrast: the bits really differ.
    const double g = 1.0 / 3.0;
    const double r1 = (1.0 - 1.0 * g) / (-3.0 - 2.0 * g);
    const double r0 = (1.0 - (2.0 * r1 + 0.0)) / 3.0;
    EXPECT_TRUE(bits(r0) != bits(x[0]) || bits(r1) != bits(x[1]));
}

// At k = 1 the pivot is A(2,2): the row interchange covers columns 1..2 only,
// so the spent column 0 keeps its original rows; the column interchange then
// covers every row.
TEST(GaussSolve, RowInterchangeSkipsSpentColumns) {
    std::array<double, 9> A{4.0, 0.0, 0.0, 1.0, 1.0, 0.0, 2.0, 0.0, 3.0};
    std::array<double, 3> b{8.0, 5.0, 9.0};
    std::array<double, 3> x{sentinel, sentinel, sentinel};
    ASSERT_EQ(gauss_solve(A, b, x, 3), solved);
    const std::array<double, 9> final_A{4.0, 0.0, 0.0, 1.0, 3.0, 0.0, 2.0, 0.0, 1.0};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(bits(A[i]), bits(final_A[i])) << "A[" << i << "]";
    }
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(x[1], 3.0);
    EXPECT_EQ(bits(x[2]), bits(5.0 / 3.0));
}

// Upper triangular with the largest elements on the diagonal: no interchange,
// no elimination change. Row 0's sum runs j = 1, 2, 3, so 1 + 2^-53 + 2^-53
// rounds to 1; summing from j = 3 down would give 1 + 2^-52.
TEST(GaussSolve, BackSubstitutionSumsInColumnOrder) {
    const double t = 0x1p-53;
    std::array<double, 16> A{8.0, 1.0, t,   t,   0.0, 8.0, 0.0, 0.0,
                             0.0, 0.0, 8.0, 0.0, 0.0, 0.0, 0.0, 8.0};
    std::array<double, 4> b{2.0, 8.0, 8.0, 8.0};
    std::array<double, 4> x{};
    ASSERT_EQ(gauss_solve(A, b, x, 4), solved);
    EXPECT_EQ(bits(x[0]), bits(0.125));
    EXPECT_EQ(x[1], 1.0);
    EXPECT_EQ(x[2], 1.0);
    EXPECT_EQ(x[3], 1.0);
    EXPECT_NE(bits(x[0]), bits((2.0 - (1.0 + (t + t))) / 8.0));
}

struct singular_case {
    const char* name;
    std::vector<double> A;
};

TEST(GaussSolve, SingularLeavesXUntouched) {
    const singular_case cases[] = {
        {"rank one", {1.0, 2.0, 2.0, 4.0}},
        {"tiny identity", {1e-20, 0.0, 0.0, 1e-20}},
        {"zero", {0.0, 0.0, 0.0, 0.0}},
        {"NaN", {nan, 1.0, 1.0, 1.0}},
        {"last pivot NaN", {2.0, 0.0, 0.0, nan}},
        {"zero column", {1.0, 0.0, 3.0, 2.0, 0.0, 1.0, 5.0, 0.0, 7.0}},
    };
    for (const auto& c : cases) {
        std::vector<double> A = c.A;
        const auto n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(A.size()))));
        std::vector<double> b(static_cast<std::size_t>(n), 1.0);
        std::vector<double> x(static_cast<std::size_t>(n), sentinel);
        EXPECT_EQ(gauss_solve(A, b, x, n), below) << c.name;
        for (const double v : x) {
            EXPECT_EQ(bits(v), bits(sentinel)) << c.name;
        }
    }
}

// A random system whose solution is known; A = R + n*I when dominant, so its
// condition number stays near 1.
struct random_system {
    int n;
    std::vector<double> A;
    std::vector<double> x_true;
    std::vector<double> b;

    random_system(int size, std::uint64_t seed, bool dominant) : n(size) {
        const auto N = static_cast<std::size_t>(size);
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        A.resize(N * N);
        for (std::size_t i = 0; i < N; ++i) {
            for (std::size_t j = 0; j < N; ++j) {
                A[i * N + j] = u(rng) + (dominant && i == j ? size : 0.0);
            }
        }
        x_true.resize(N);
        for (auto& v : x_true) {
            v = u(rng) * 10.0;
        }
        b.assign(N, 0.0);
        for (std::size_t i = 0; i < N; ++i) {
            long double s = 0.0L;
            for (std::size_t j = 0; j < N; ++j) {
                s += static_cast<long double>(A[i * N + j]) * x_true[j];
            }
            b[i] = static_cast<double>(s);
        }
    }

    double max_error(const std::vector<double>& x) const {
        double worst = 0.0;
        double scale = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            worst = std::max(worst, std::fabs(x[i] - x_true[i]));
            scale = std::max(scale, std::fabs(x_true[i]));
        }
        return worst / scale;
    }
};

// Backward stability: |A x - b| against |A| |x|, independent of conditioning.
double relative_residual(const std::vector<double>& A, const std::vector<double>& b,
                         const std::vector<double>& x) {
    const std::size_t N = x.size();
    double worst = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
        long double r = -static_cast<long double>(b[i]);
        long double scale = std::fabs(b[i]);
        for (std::size_t j = 0; j < N; ++j) {
            r += static_cast<long double>(A[i * N + j]) * x[j];
            scale += std::fabs(static_cast<long double>(A[i * N + j]) * x[j]);
        }
        worst = std::max(worst, static_cast<double>(std::fabs(r) / scale));
    }
    return worst;
}

TEST(GaussSolve, RandomDominantSystemsMeetTheirSolution) {
    for (const int n : {2, 3, 5, 10, 35, 70, 90, 128}) {
        for (const std::uint64_t seed : {1u, 2u, 3u}) {
            random_system s(n, seed * 1000 + static_cast<std::uint64_t>(n), true);
            std::vector<double> A = s.A;
            std::vector<double> b = s.b;
            std::vector<double> x(static_cast<std::size_t>(n), sentinel);
            ASSERT_EQ(gauss_solve(A, b, x, n), solved) << "n=" << n << " seed=" << seed;
            EXPECT_LT(s.max_error(x), 8.0 * n * eps) << "n=" << n << " seed=" << seed;
        }
    }
}

TEST(GaussSolve, RandomGeneralSystemsAreBackwardStable) {
    for (const int n : {4, 17, 50, 90}) {
        for (const std::uint64_t seed : {11u, 12u, 13u, 14u}) {
            random_system s(n, seed * 1000 + static_cast<std::uint64_t>(n), false);
            std::vector<double> A = s.A;
            std::vector<double> b = s.b;
            std::vector<double> x(static_cast<std::size_t>(n), sentinel);
            ASSERT_EQ(gauss_solve(A, b, x, n), solved) << "n=" << n << " seed=" << seed;
            EXPECT_LT(relative_residual(s.A, s.b, x), 4.0 * n * eps)
                << "n=" << n << " seed=" << seed;
        }
    }
}

// Shuffling the equations and the unknowns of a dominant system moves its
// large elements off the diagonal, so every step must pivot to find them.
TEST(GaussSolve, ShuffledRowsAndColumnsNeedPivoting) {
    const int n = 40;
    const auto N = static_cast<std::size_t>(n);
    for (const std::uint64_t seed : {5u, 6u, 7u}) {
        random_system s(n, seed, true);
        std::vector<std::size_t> rows(N);
        std::vector<std::size_t> cols(N);
        std::iota(rows.begin(), rows.end(), 0);
        std::iota(cols.begin(), cols.end(), 0);
        std::mt19937_64 rng(seed);
        std::shuffle(rows.begin(), rows.end(), rng);
        std::shuffle(cols.begin(), cols.end(), rng);

        // Row i of the shuffled system is equation rows[i]; column j is unknown cols[j].
        std::vector<double> A(N * N);
        std::vector<double> b(N);
        for (std::size_t i = 0; i < N; ++i) {
            b[i] = s.b[rows[i]];
            for (std::size_t j = 0; j < N; ++j) {
                A[i * N + j] = s.A[rows[i] * N + cols[j]];
            }
        }
        std::vector<double> x(N, sentinel);
        ASSERT_EQ(gauss_solve(A, b, x, n), solved) << "seed=" << seed;
        std::vector<double> unshuffled(N);
        for (std::size_t j = 0; j < N; ++j) {
            unshuffled[cols[j]] = x[j];
        }
        EXPECT_LT(s.max_error(unshuffled), 8.0 * n * eps) << "seed=" << seed;
    }
}

// Identical rows stay identical through every elimination step, so one of
// them ends up exactly zero however the pivots fall.
TEST(GaussSolve, DuplicateEquationIsSingular) {
    const int n = 12;
    const auto N = static_cast<std::size_t>(n);
    for (const std::uint64_t seed : {21u, 22u, 23u}) {
        random_system s(n, seed, false);
        std::copy_n(s.A.begin() + 3 * n, n, s.A.begin() + 8 * n);
        std::vector<double> b(N, 1.0);
        std::vector<double> x(N, sentinel);
        EXPECT_EQ(gauss_solve(s.A, b, x, n), below) << "seed=" << seed;
        EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](double v) { return v == sentinel; }))
            << "seed=" << seed;
    }
}

} // namespace
} // namespace zanfo
