#include "fit/condition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fit/term_layout.hpp"
#include "support/fit_cases.hpp"

namespace zanfo {
namespace {

using test::data_set;
using test::exact_condition;
using test::normal_matrix_of;
using test::rows_of;

struct fit_case {
    data_set data;
    int No;
};

std::string label(const fit_case& c) { return c.data.name + " order " + std::to_string(c.No); }

// Holds the estimate to the exact condition number within a factor of 10
// wherever that lies below the rank-deficient threshold; beyond it the
// estimate must say rank-deficient too.
void expect_close_to_exact(const std::vector<double>& M, int terms, const std::string& what) {
    const condition_estimate c = estimate_condition(M, terms);
    const long double exact = exact_condition(M, terms);
    if (exact < 1e15L) {
        ASSERT_EQ(c.breakdown, -1) << what << ": exact " << static_cast<double>(exact);
        const long double ratio = static_cast<long double>(c.estimate) / exact;
        EXPECT_GT(ratio, 0.1L) << what << ": estimate " << c.estimate << " exact "
                               << static_cast<double>(exact);
        EXPECT_LT(ratio, 10.0L) << what << ": estimate " << c.estimate << " exact "
                                << static_cast<double>(exact);
    } else {
        EXPECT_GE(c.estimate, 1e14) << what << ": exact " << static_cast<double>(exact);
    }
}

TEST(EstimateCondition, WithinTenfoldOfExactOnPolynomialFits) {
    std::vector<fit_case> cases;
    for (const char* name : {"Norris", "Pontius"}) cases.push_back({test::reference_set(name), 2});
    cases.push_back({test::reference_set("Filip"), 10});
    for (const char* name : {"Wampler1", "Wampler3", "Wampler5"})
        cases.push_back({test::reference_set(name), 5});
    for (int No = 1; No <= 4; ++No) cases.push_back({test::years(), No});
    for (int No = 1; No <= 4; ++No) cases.push_back({test::spreadsheet_dates(), No});
    for (int No = 1; No <= 20; ++No) cases.push_back({test::unit_interval(), No});
    for (int No = 1; No <= 14; ++No) cases.push_back({test::symmetric_interval(), No});
    cases.push_back({test::example_set("calibration.dat", 2), 2});
    cases.push_back({test::example_set("reactor.csv", 3), 2});
    cases.push_back({test::example_set("reactor.csv", 3), 4});
    cases.push_back({test::example_set("engine.dat", 5), 2});
    for (const fit_case& c : cases) {
        const int terms = static_cast<int>(count_terms(c.data.Nc, c.No));
        expect_close_to_exact(normal_matrix_of(rows_of(c.data.text), c.data.Nc, c.No), terms,
                              label(c));
    }
}

// Symmetric positive definite matrices Q diag(d) Q^T with eigenvalues spread
// evenly on a log scale, up to 90 x 90: far from the shape of a polynomial
// fit, so they try the estimator where the ascent can stall.
TEST(EstimateCondition, WithinTenfoldOfExactOnRandomMatrices) {
    for (const int n : {2, 3, 7, 20, 45, 90}) {
        for (const double spread : {1e1, 1e5, 1e10, 1e13}) {
            test::noise u(static_cast<unsigned long long>(n) * 1000 +
                          static_cast<unsigned long long>(std::log10(spread)));
            const auto N = static_cast<std::size_t>(n);
            // Q from Gram-Schmidt on random columns, in long double.
            std::vector<long double> Q(N * N);
            for (auto& q : Q) q = u(1.0);
            for (std::size_t j = 0; j < N; ++j) {
                for (std::size_t k = 0; k < j; ++k) {
                    long double dot = 0;
                    for (std::size_t i = 0; i < N; ++i) dot += Q[i * N + j] * Q[i * N + k];
                    for (std::size_t i = 0; i < N; ++i) Q[i * N + j] -= dot * Q[i * N + k];
                }
                long double norm = 0;
                for (std::size_t i = 0; i < N; ++i) norm += Q[i * N + j] * Q[i * N + j];
                norm = std::sqrt(norm);
                for (std::size_t i = 0; i < N; ++i) Q[i * N + j] /= norm;
            }
            std::vector<double> M(N * N);
            for (std::size_t p = 0; p < N; ++p) {
                for (std::size_t q = 0; q <= p; ++q) {
                    long double s = 0;
                    for (std::size_t k = 0; k < N; ++k) {
                        const long double d = n == 1
                                                  ? 1.0L
                                                  : std::pow(static_cast<long double>(spread),
                                                             -static_cast<long double>(k) /
                                                                 static_cast<long double>(N - 1));
                        s += Q[p * N + k] * d * Q[q * N + k];
                    }
                    M[p * N + q] = M[q * N + p] = static_cast<double>(s);
                }
            }
            expect_close_to_exact(M, n,
                                  "n=" + std::to_string(n) + " spread=" + std::to_string(spread));
        }
    }
}

TEST(EstimateCondition, OneTermAndOrthogonalTermsAreConditionOne) {
    const std::vector<double> one{21.0};
    EXPECT_DOUBLE_EQ(estimate_condition(one, 1).estimate, 1.0);
    // Diagonal sums of very different size equilibrate to the identity.
    const std::vector<double> diagonal{4.0, 0.0, 0.0, 0.0, 2.5e-30, 0.0, 0.0, 0.0, 7e40};
    const condition_estimate c = estimate_condition(diagonal, 3);
    EXPECT_EQ(c.breakdown, -1);
    EXPECT_DOUBLE_EQ(c.estimate, 1.0);
}

// A term that is 0 on every observation, and a term that repeats an
// earlier one exactly, stop the factorisation at that term.
TEST(EstimateCondition, BreaksDownAtTheDependentTerm) {
    // X = 0 on every line at order 1: terms 1 and X.
    const std::vector<double> zero_column{9.0, 0.0, 0.0, 0.0};
    const condition_estimate z = estimate_condition(zero_column, 2);
    EXPECT_EQ(z.breakdown, 1);
    EXPECT_TRUE(std::isinf(z.estimate));
    // X = 5 on every line of 4 at order 2: terms 1, X, X^2 all proportional.
    const std::vector<double> constant{4.0, 20.0, 100.0, 20.0, 100.0, 500.0, 100.0, 500.0, 2500.0};
    const condition_estimate k = estimate_condition(constant, 3);
    EXPECT_EQ(k.breakdown, 1);
    const std::vector<double> nan_sum{std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(estimate_condition(nan_sum, 1).breakdown, 0);
}

TEST(EstimateCondition, LeavesTheMatrixAsItWas) {
    const auto rows = rows_of(test::years().text);
    const std::vector<double> M = normal_matrix_of(rows, 2, 3);
    std::vector<double> copy = M;
    (void)estimate_condition(copy, 4);
    EXPECT_EQ(copy, M);
}

struct digits_case {
    double estimate;
    int digits;
};
constexpr digits_case digits_cases[] = {
    {1.0, 15}, {1e3, 12},   {9e9, 6}, // 9e9 * 2^-53 is just below 1e-6
    {1e10, 5}, {4.5e14, 1}, {1e15, 0}, {1e17, 0}, {std::numeric_limits<double>::infinity(), 0},
};

TEST(TrustworthyDigits, RoundsTheDecimalErrorDown) {
    for (const digits_case& c : digits_cases)
        EXPECT_EQ(trustworthy_digits(c.estimate), c.digits) << c.estimate;
}

// The inverse times the matrix is the identity, in the equilibrated terms
// where the error is condition * u at most (a margin of 10 n for the
// inverse's rounding to double), and it is exactly symmetric.
TEST(NormalInverse, InvertsTheMatrixToWithinItsCondition) {
    std::vector<fit_case> cases;
    for (const char* name : {"Norris", "Pontius"}) cases.push_back({test::reference_set(name), 2});
    for (const char* name : {"Wampler1", "Wampler5"})
        cases.push_back({test::reference_set(name), 5});
    for (int No = 1; No <= 3; ++No) cases.push_back({test::years(), No});
    for (int No = 1; No <= 8; ++No) cases.push_back({test::unit_interval(), No});
    cases.push_back({test::example_set("reactor.csv", 3), 4});
    cases.push_back({test::example_set("engine.dat", 5), 2});
    for (const fit_case& c : cases) {
        const int terms = static_cast<int>(count_terms(c.data.Nc, c.No));
        const auto n = static_cast<std::size_t>(terms);
        const std::vector<double> M = normal_matrix_of(rows_of(c.data.text), c.data.Nc, c.No);
        const double condition = estimate_condition(M, terms).estimate;
        const std::vector<double> inverse = normal_inverse(M, terms);
        ASSERT_EQ(inverse.size(), n * n) << label(c);
        long double worst = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                EXPECT_EQ(inverse[i * n + j], inverse[j * n + i]) << label(c);
                long double s = 0;
                for (std::size_t k = 0; k < n; ++k)
                    s += static_cast<long double>(inverse[i * n + k]) * M[k * n + j];
                // (D^-1 G^-1 D^-1)(D G D) = D^-1 (G^-1 G) D, D_k = 1 / sqrt(G_kk).
                s *= std::sqrt(static_cast<long double>(M[i * n + i]) / M[j * n + j]);
                const long double off = std::fabs(s - (i == j ? 1 : 0));
                if (off > worst) worst = off;
            }
        EXPECT_LE(worst, 10.0L * terms * condition * unit_roundoff)
            << label(c) << ": condition " << condition;
    }
}

TEST(NormalInverse, EmptyWhereTheFactorisationBreaksDown) {
    const std::vector<double> zero_column{9.0, 0.0, 0.0, 0.0};
    EXPECT_TRUE(normal_inverse(zero_column, 2).empty());
    const std::vector<double> constant{4.0, 20.0, 100.0, 20.0, 100.0, 500.0, 100.0, 500.0, 2500.0};
    EXPECT_TRUE(normal_inverse(constant, 3).empty());
    const std::vector<double> one{4.0};
    EXPECT_EQ(normal_inverse(one, 1), std::vector<double>{0.25});
}

} // namespace
} // namespace zanfo
