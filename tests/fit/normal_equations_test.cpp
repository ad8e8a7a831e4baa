#include "fit/normal_equations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fit/basis.hpp"
#include "fit/block_kernels.hpp"
#include "fit/gauss_solve.hpp"
#include "fit/schedule.hpp"
#include "fit/term_layout.hpp"
#include "support/normal_reference.hpp"

namespace zanfo {
namespace {

using test::add_reference_normals;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

struct normals {
    int terms;
    std::vector<double> M;
    std::vector<double> rhs;
    std::vector<double> coef;

    explicit normals(int n)
        : terms(n), M(static_cast<std::size_t>(n * n), nan), rhs(static_cast<std::size_t>(n), nan),
          coef(static_cast<std::size_t>(n), nan) {
        clear_normals(M, rhs, terms);
    }
    double& at(int p, int q) { return M[static_cast<std::size_t>(p * terms + q)]; }
};

// The right-hand side and the lower triangle of sums bit for bit those of
// want; the upper triangle never written (NaN as made).
::testing::AssertionResult same_sums(const normals& got, const normals& want) {
    const auto n = static_cast<std::size_t>(want.terms);
    for (std::size_t p = 0; p < n; ++p) {
        if (bits(got.rhs[p]) != bits(want.rhs[p]))
            return ::testing::AssertionFailure() << "rhs " << p;
        for (std::size_t q = 0; q < n; ++q) {
            const double v = got.M[p * n + q];
            if (q <= p && bits(v) != bits(want.M[p * n + q]))
                return ::testing::AssertionFailure() << "(" << p << "," << q << ")";
            if (q > p && !std::isnan(v))
                return ::testing::AssertionFailure() << "upper (" << p << "," << q << ") written";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(ClearNormals, ZeroesLowerTriangleAndRhsOnly) {
    for (const int n : {1, 2, 7, 90}) {
        std::vector<double> M(static_cast<std::size_t>(n * n), nan);
        std::vector<double> rhs(static_cast<std::size_t>(n), nan);
        clear_normals(M, rhs, n);
        for (int p = 0; p < n; ++p) {
            EXPECT_EQ(bits(rhs[static_cast<std::size_t>(p)]), bits(0.0));
            for (int q = 0; q < n; ++q) {
                const double v = M[static_cast<std::size_t>(p * n + q)];
                if (q <= p) {
                    EXPECT_EQ(bits(v), bits(0.0)) << "n=" << n << " (" << p << "," << q << ")";
                } else {
                    EXPECT_TRUE(std::isnan(v)) << "n=" << n << " (" << p << "," << q << ")";
                }
            }
        }
    }
}

// Order 0 has the one term 1, whatever X holds: the sums are the count of
// points and the sum of Y in file order.
TEST(NormalAccumulator, OrderZeroCountsPointsAndSumsY) {
    normals ne(1);
    const double Ys[] = {0.1, 0.2, 0.3, -0.7, 1e-17};
    double sum = 0.0;
    normal_accumulator sums(ne.M, ne.rhs, 2, 0);
    for (const double Y : Ys) {
        sums.add(Y, std::array<double, 1>{nan});
        sum = Y + sum;
    }
    sums.flush();
    EXPECT_EQ(ne.at(0, 0), 5.0);
    EXPECT_EQ(bits(ne.rhs[0]), bits(sum));
}

TEST(CompleteNormals, UpperTriangleBecomesBitwiseMirror) {
    for (const int n : {1, 2, 3, 35, 90}) {
        const auto N = static_cast<std::size_t>(n);
        std::vector<double> M(N * N);
        std::mt19937_64 rng(static_cast<std::uint64_t>(n));
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (std::size_t p = 0; p < N; ++p) {
            for (std::size_t q = 0; q < N; ++q) {
                M[p * N + q] = q <= p ? u(rng) : (q % 2 != 0 ? nan : 1e300);
            }
        }
        M[0] = -0.0; // a signed zero must be copied as it is
        const std::vector<double> before = M;
        complete_normals(M, n);
        for (std::size_t p = 0; p < N; ++p) {
            for (std::size_t q = 0; q <= p; ++q) {
                ASSERT_EQ(bits(M[p * N + q]), bits(before[p * N + q])) << "lower changed";
                ASSERT_EQ(bits(M[q * N + p]), bits(before[p * N + q]))
                    << "n=" << n << " (" << q << "," << p << ")";
            }
        }
    }
}

// Exact polynomial data: the fitted coefficients come back to rounding error.
TEST(NormalEquations, RecoverAnExactPolynomial) {
    const int Nc = 4;
    const int No = 3;
    const int terms = static_cast<int>(zanfo::count_terms(Nc, No));
    normals ne(terms);
    std::vector<double> truth(static_cast<std::size_t>(terms));
    for (std::size_t n = 0; n < truth.size(); ++n) {
        truth[n] = static_cast<double>(n % 5) - 1.5 + 0.25 * static_cast<double>(n);
    }
    normal_accumulator sums(ne.M, ne.rhs, Nc, No);
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 6; ++b) {
            for (int c = 0; c < 6; ++c) {
                const std::array<double, 3> X{0.3 * a - 0.7, 0.25 * b - 0.6, 0.2 * c - 0.5};
                sums.add(eval_fit({X[0], X[1], X[2], nan}, truth, Nc, No), X);
            }
        }
    }
    sums.flush();
    complete_normals(ne.M, terms);
    std::vector<double> x(truth.size());
    ASSERT_EQ(gauss_solve(ne.M, ne.rhs, x, terms), zanfo::solve_status::solved);
    for (std::size_t n = 0; n < x.size(); ++n) {
        EXPECT_NEAR(x[n], truth[n], 1e-9) << "coefficient " << n;
    }
}

// A constant X1 cannot separate the slope from the intercept.
TEST(NormalEquations, AllZeroXIsSingular) {
    normals ne(2);
    normal_accumulator sums(ne.M, ne.rhs, 2, 1);
    for (const double Y : {1.0, 2.0, 4.0}) sums.add(Y, std::array<double, 1>{0.0});
    sums.flush();
    complete_normals(ne.M, 2);
    std::array<double, 2> x{-7.0, -7.0};
    EXPECT_EQ(gauss_solve(ne.M, ne.rhs, x, 2), zanfo::solve_status::pivot_below_tolerance);
    EXPECT_EQ(x[0], -7.0);
    EXPECT_EQ(x[1], -7.0);
}

// The block kernels must give the bits of one observation at a time with any number of
// observations (full blocks, a partial last one, none), every row length
// (the vector tails) and values whose sums round differently when regrouped;
// the upper triangle stays untouched. The AVX2 kernel is checked where the
// machine has it. Shares of the rows gathered apart give the same bits.
std::vector<normal_accumulator::kernel> kernels_here() {
    using kernel = normal_accumulator::kernel;
    std::vector<kernel> kernels{kernel::plain, kernel::automatic};
    if (avx2_kernels() != nullptr) kernels.push_back(kernel::avx2);
    return kernels;
}

TEST(NormalAccumulator, BlocksGiveTheBitsOfOneObservationAtATime) {
    using kernel = normal_accumulator::kernel;
    const std::vector<kernel> kernels = kernels_here();
    struct shape {
        int Nc;
        int No;
    };
    // Shares of up to eight vectors are taken in one loop, larger ones row
    // by row: 4, 6 and 10 terms reach both with the right-hand side.
    for (const shape s : {shape{2, 0}, shape{2, 1}, shape{2, 3}, shape{3, 2}, shape{3, 3},
                          shape{2, 17}, shape{5, 3}, shape{5, 4}, shape{4, 5}, shape{2, 89}}) {
        const int terms = static_cast<int>(zanfo::count_terms(s.Nc, s.No));
        const auto n = static_cast<std::size_t>(terms);
        for (const int observations : {0, 1, 7, 8, 9, 30}) {
            SCOPED_TRACE("Nc=" + std::to_string(s.Nc) + " No=" + std::to_string(s.No) +
                         " observations=" + std::to_string(observations));
            std::mt19937_64 rng(static_cast<std::uint64_t>(terms * 100 + observations));
            std::uniform_real_distribution<double> u(-1.7, 1.7);
            std::vector<std::array<double, 4>> X(static_cast<std::size_t>(observations));
            std::vector<double> Y(X.size());
            for (std::size_t o = 0; o < X.size(); ++o) {
                X[o] = {u(rng), u(rng), u(rng), u(rng)};
                Y[o] = u(rng) * 1e3;
            }
            normals one(terms);
            for (std::size_t o = 0; o < X.size(); ++o)
                add_reference_normals(Y[o], X[o], one.coef, one.M, one.rhs, s.Nc, s.No);
            // The whole sums in one accumulator, and in shares of rows, each
            // share its own accumulator as on its own thread; an odd first
            // row too.
            std::vector<std::vector<row_share>> share_sets{{row_share{}}};
            for (const unsigned parts : {2u, 3u, 16u})
                share_sets.push_back(share_rows(terms, parts));
            if (n > 3) share_sets.push_back({{0, 3, true}, {3, n, false}});
            for (const kernel k : kernels)
                for (const auto& shares : share_sets) {
                    normals blocked(terms);
                    std::vector<normal_accumulator> parts;
                    for (const row_share& share : shares)
                        parts.emplace_back(blocked.M, blocked.rhs, s.Nc, s.No, k, share);
                    for (auto& sums : parts)
                        for (std::size_t o = 0; o < X.size(); ++o) sums.add(Y[o], X[o]);
                    for (auto& sums : parts) sums.flush();
                    SCOPED_TRACE(std::to_string(shares.size()) + " shares, kernel " +
                                 std::to_string(static_cast<int>(k)));
                    ASSERT_TRUE(same_sums(blocked, one));
                }
        }
    }
}

// Term values made once into rows and taken by every share, as the threads
// of the first pass take a piece: the bits of one observation at a time for
// every term count and number of shares, with pieces of any length (a
// partial last block, none at all), observations beyond the rows' capacity
// added one by one behind them, and pieces in turn on the same accumulators.
TEST(NormalAccumulator, TermRowsGiveTheBitsOfOneObservationAtATime) {
    using kernel = normal_accumulator::kernel;
    const std::vector<kernel> kernels = kernels_here();
    struct shape {
        int Nc;
        int No;
    };
    // Pieces of these lengths in turn; rows hold at most 16, or none.
    const std::vector<int> pieces{0, 1, 9, 8, 16, 23, 5, 40, 3};
    for (const shape s : {shape{2, 0}, shape{2, 1}, shape{2, 3}, shape{3, 2}, shape{3, 3},
                          shape{4, 5}, shape{5, 4}, shape{2, 89}}) {
        const int terms = static_cast<int>(zanfo::count_terms(s.Nc, s.No));
        SCOPED_TRACE("Nc=" + std::to_string(s.Nc) + " No=" + std::to_string(s.No));
        std::mt19937_64 rng(static_cast<std::uint64_t>(terms));
        std::uniform_real_distribution<double> u(-1.3, 1.3);
        std::vector<std::array<double, 4>> X;
        std::vector<double> Y;
        for (const int length : pieces)
            for (int o = 0; o < length; ++o) {
                X.push_back({u(rng), u(rng), u(rng), u(rng)});
                Y.push_back(u(rng) * 1e3);
            }
        normals one(terms);
        for (std::size_t o = 0; o < X.size(); ++o)
            add_reference_normals(Y[o], X[o], one.coef, one.M, one.rhs, s.Nc, s.No);
        for (const kernel k : kernels)
            for (const unsigned parts : {1u, 2u, 3u, 15u})
                for (const std::size_t capacity : {std::size_t{16}, std::size_t{0}}) {
                    SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(k)) + ", " +
                                 std::to_string(parts) + " parts, room for " +
                                 std::to_string(capacity));
                    normals shared(terms);
                    std::vector<normal_accumulator> lanes;
                    for (const row_share& share : share_rows(terms, parts))
                        lanes.emplace_back(shared.M, shared.rhs, s.Nc, s.No, k, share);
                    term_rows rows(s.Nc, s.No, capacity);
                    std::size_t o = 0;
                    for (const int length : pieces) {
                        rows.clear();
                        std::vector<std::size_t> rest;
                        for (int i = 0; i < length; ++i, ++o) {
                            if (!rows.full())
                                rows.add(Y[o], X[o]);
                            else
                                rest.push_back(o);
                        }
                        rows.close();
                        ASSERT_EQ(rest.size(),
                                  static_cast<std::size_t>(length) -
                                      std::min(static_cast<std::size_t>(length), capacity));
                        for (auto& lane : lanes) {
                            lane.add(rows);
                            for (const std::size_t r : rest) lane.add(Y[r], X[r]);
                        }
                    }
                    for (auto& lane : lanes) lane.flush();
                    ASSERT_TRUE(same_sums(shared, one));
                }
    }
}

} // namespace
} // namespace zanfo
