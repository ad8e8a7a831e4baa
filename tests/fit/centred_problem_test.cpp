// The centred problem from the sums of the fit as it was made: it is the
// normal matrix of the centred data, it knows when the sums hold too few
// digits to tell, and the relations it finds are those the data hold.
#include "fit/centred_problem.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/term_layout.hpp"
#include "support/fit_cases.hpp"

namespace zanfo {
namespace {

using test::data_row;

centring centring_of(const std::vector<data_row>& rows, int Nc) {
    centring c;
    for (std::size_t v = 0; v + 1 < static_cast<std::size_t>(Nc); ++v) {
        double lo = rows[0][v + 1];
        double hi = lo;
        for (const data_row& r : rows) {
            lo = std::fmin(lo, r[v + 1]);
            hi = std::fmax(hi, r[v + 1]);
        }
        c.centre[v] = lo / 2 + hi / 2;
        c.half_width[v] = hi / 2 - lo / 2;
    }
    return c;
}

centred_problem problem_of(const std::vector<data_row>& rows, int Nc, int No) {
    return centre_problem(test::normal_matrix_of(rows, Nc, No), Nc, No, centring_of(rows, Nc),
                          static_cast<std::int64_t>(rows.size()));
}

// Off centre in two variables, and a third left as it is (a half-width of
// 0): T G T^T is the normal matrix of the centred rows.
TEST(CentredProblem, IsTheNormalMatrixOfTheCentredData) {
    test::noise n(31);
    std::vector<data_row> rows;
    std::vector<data_row> centred;
    for (int i = 0; i < 50; ++i) {
        const double a = 20.0 + 4.0 * (i % 7) / 6.0 + n(0.1);
        const double b = -3.0 + 2.0 * (i % 5) / 4.0 + n(0.1);
        rows.push_back({n(1.0), a, b, n(1.0), 1.0});
    }
    centring c = centring_of(rows, 4);
    c.half_width[2] = 0.0;
    for (const data_row& r : rows)
        centred.push_back({r[0], (r[1] - c.centre[0]) / c.half_width[0],
                           (r[2] - c.centre[1]) / c.half_width[1], r[3], 1.0});
    const centred_problem p = centre_problem(test::normal_matrix_of(rows, 4, 3), 4, 3, c, 50);
    const std::vector<double> direct = test::normal_matrix_of(centred, 4, 3);
    const auto terms = static_cast<std::size_t>(count_terms(4, 3));
    for (std::size_t i = 0; i < terms; ++i)
        for (std::size_t j = 0; j < terms; ++j) {
            const double scale = std::sqrt(direct[i * terms + i] * direct[j * terms + j]);
            // Within what the rounding of the sums leaves uncertain, which
            // is more than 1e-9 for the cubes of X1.
            EXPECT_NEAR(p.matrix[i * terms + j], direct[i * terms + j], (p.noise + 1e-12) * scale)
                << i << ", " << j;
        }
    EXPECT_LT(p.noise, 1e-4);
    EXPECT_TRUE(is_condition_known(p));
    EXPECT_FALSE(is_beyond_the_sums(p));
    EXPECT_EQ(find_relation(p, 1e-9).term, -1);
}

// X near 1e6 with a spread of 300 at order 3: centring magnifies the
// rounding of the sums past their 16 digits. Near 0, or at order 1, not.
TEST(CentredProblem, KnowsWhenTheSumsCannotTell) {
    const struct {
        double from;
        int No;
        bool beyond;
    } cases[] = {{1e6, 3, true}, {1e6, 1, false}, {-150.0, 3, false}, {1e3, 3, false}};
    for (const auto& c : cases) {
        std::vector<data_row> rows;
        for (int i = 0; i < 300; ++i) rows.push_back({std::sin(i), c.from + i, 1, 1, 1});
        const centred_problem p = problem_of(rows, 2, c.No);
        EXPECT_EQ(is_beyond_the_sums(p), c.beyond) << c.from << " order " << c.No;
        if (!c.beyond) {
            EXPECT_LT(p.condition.estimate, 1e3) << c.from << " order " << c.No;
        }
    }
}

// The relation a column sum or a square makes, as coefficients of the terms
// of X; none among columns that only correlate.
TEST(CentredProblem, FindsTheRelationsTheDataHold) {
    test::noise n(32);
    std::vector<data_row> sum;
    std::vector<data_row> square;
    std::vector<data_row> loose;
    for (int i = 0; i < 40; ++i) {
        const double a = 0.1 + 0.8 * std::fmod(0.37 * i, 1.0);
        const double b = (1 - a) * std::fmod(0.61 * i + 0.2, 1.0);
        sum.push_back({n(1.0), a, b, 1 - a - b, 1});
        const double x = 1 + 0.25 * i;
        square.push_back({n(1.0), x, x * x, 1, 1});
        loose.push_back({n(1.0), x, x * x + n(1.0), 1, 1});
    }
    // Nc 4, order 1: terms 1, X3, X2, X1; X1 = 1 - X2 - X3.
    const term_relation s = find_relation(problem_of(sum, 4, 1), 1e-9);
    ASSERT_EQ(s.term, 3);
    const std::vector<double> expected_sum = {-1, 1, 1, 1};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(s.raw[k], expected_sum[k], 1e-9) << k;
    // Nc 3, order 2: terms 1, X2, X2^2, X1, X1*X2, X1^2; X1^2 = X2.
    const term_relation q = find_relation(problem_of(square, 3, 2), 1e-9);
    ASSERT_EQ(q.term, 5);
    const std::vector<double> expected_square = {0, -1, 0, 0, 0, 1};
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(q.raw[k], expected_square[k], 1e-8) << k;
    EXPECT_EQ(find_relation(problem_of(loose, 3, 2), 1e-9).term, -1);
}

data_ranges ranges_of(const std::vector<data_row>& rows) {
    data_ranges r;
    for (const data_row& row : rows) widen<4>(r, {row[1], row[2], row[3], row[4]});
    return r;
}

// The reasons in the columns, as values: the variables and the line one
// follows of the other, none where the columns only correlate.
TEST(ColumnCause, NamesTheColumnsAndTheirLine) {
    test::noise n(33);
    const auto rows = [&](auto second, auto third) {
        std::vector<data_row> r;
        for (int i = 0; i < 30; ++i) {
            const double x = 1.0 + 0.5 * (i % 11) + 0.03 * i;
            r.push_back({n(1.0), x, second(x, i), third(x, i), 1});
        }
        return r;
    };
    const auto free_column = [](double, int i) { return std::fmod(0.77 * i, 3.0); };
    const struct {
        const char* name;
        std::vector<data_row> rows;
        int Nc;
        int No;
        column_cause_kind kind;
        int first;
        int second;
        double slope;
        double intercept;
    } cases[] = {
        {"X2 constant", rows([](double, int) { return 5.0; }, free_column), 3, 2,
         column_cause_kind::constant, 1, -1, 0, 0},
        // A constant column is the cause even at order 0, where no pair is.
        {"X2 constant at order 0", rows([](double, int) { return 5.0; }, free_column), 3, 0,
         column_cause_kind::constant, 1, -1, 0, 0},
        {"inches and centimetres", rows([](double x, int) { return 2.54 * x; }, free_column), 3, 1,
         column_cause_kind::proportional, 0, 1, 2.54, 0},
        {"celsius and fahrenheit", rows([](double x, int) { return 1.8 * x + 32; }, free_column), 3,
         1, column_cause_kind::on_a_line, 0, 1, 1.8, 32},
        {"X3 falls with X1", rows(free_column, [](double x, int) { return 7 - 3 * x; }), 4, 1,
         column_cause_kind::on_a_line, 0, 2, -3, 7},
        {"X2 only correlates", rows([&](double x, int) { return x + n(0.1); }, free_column), 3, 1,
         column_cause_kind::none, -1, -1, 0, 0},
        {"one variable", rows(free_column, free_column), 2, 3, column_cause_kind::none, -1, -1, 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const column_cause cause = find_column_cause(test::normal_matrix_of(c.rows, c.Nc, c.No),
                                                     c.Nc, c.No, ranges_of(c.rows));
        EXPECT_EQ(cause.kind, c.kind);
        if (c.kind == column_cause_kind::none) continue;
        EXPECT_EQ(cause.first, c.first);
        EXPECT_EQ(cause.second, c.second);
        EXPECT_NEAR(cause.slope, c.slope, 1e-9 * std::fabs(c.slope));
        EXPECT_NEAR(cause.intercept, c.intercept, 1e-9 * (1 + std::fabs(c.intercept)));
    }
}

} // namespace
} // namespace zanfo
