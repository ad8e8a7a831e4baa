// Advice texts for evidence that whole runs reach only with difficulty: an
// overflowing solve, a small variable beside a normal one, sizes beyond the
// unit prefixes, off-centre variables of both signs.
#include "assess/fit_advice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fit/term_layout.hpp"
#include "support/fit_cases.hpp"

namespace zanfo {
namespace {

struct evidence_fixture {
    std::vector<double> M;
    fit_evidence e;
};

// The evidence of a fit of the rows, as the driver gathers it.
evidence_fixture evidence_of(const std::vector<test::data_row>& rows, int Nc, int No) {
    evidence_fixture f{test::normal_matrix_of(rows, Nc, No), {}};
    f.e.Nc = Nc;
    f.e.No = No;
    f.e.points = static_cast<std::int64_t>(rows.size());
    f.e.normal_matrix = f.M;
    f.e.condition = estimate_condition(f.M, static_cast<int>(count_terms(Nc, No)));
    for (const test::data_row& r : rows) widen<4>(f.e.ranges, {r[1], r[2], r[3], r[4]});
    f.e.names = {"X1", "X2", "X3", "X4"};
    if (Nc == 2) f.e.names[0].resize(1); // "X1" becomes "X"
    return f;
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The one finding the advice gave, of the kind expected; empty for none.
std::string only_finding(const finding_sink& sink, finding_kind kind) {
    if (sink.size() == 0) return "";
    EXPECT_EQ(sink.size(), 1u);
    EXPECT_EQ(sink.all()[0].kind, kind);
    return sink.all()[0].text;
}

std::string solver_text(const fit_evidence& e, solve_failure failure) {
    finding_sink sink;
    solver_failure_advice(e, failure, sink);
    return only_finding(sink, finding_kind::solver);
}

std::string condition_text(const fit_evidence& e) {
    finding_sink sink;
    condition_advice(e, sink);
    return only_finding(sink, finding_kind::condition);
}

TEST(AdviceText, PivotFailureNamesOnlyTheSmallVariable) {
    test::noise n(21);
    std::vector<test::data_row> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({n(1.0), 1.0 + 99.0 * (i % 8) / 7.0, 1e-8 + 2e-8 * (i % 5) / 4.0, 1, 1});
    const evidence_fixture f = evidence_of(rows, 3, 2);
    const std::string text = solver_text(f.e, solve_failure::pivot_below_tolerance);
    EXPECT_TRUE(has(text, "but X2 is no larger than 3E-8,")) << text;
    EXPECT_TRUE(has(text, "multiply X2 by 1E9 (nanometres")) << text;
    EXPECT_FALSE(has(text, "X1 is")) << text;
}

TEST(AdviceText, SizesBeyondThePrefixesGetAFactorAlone) {
    std::vector<test::data_row> rows;
    for (int i = 1; i <= 6; ++i) rows.push_back({1.0 * i, 2e-40 * i, 1, 1, 1});
    const evidence_fixture f = evidence_of(rows, 2, 1);
    const std::string text = solver_text(f.e, solve_failure::pivot_below_tolerance);
    EXPECT_TRUE(has(text, "X is no larger than 1.2E-39, ")) << text;
    EXPECT_TRUE(has(text, "multiply X by 1E39 and fit again")) << text;
}

TEST(AdviceText, OverflowingSolve) {
    const evidence_fixture f = evidence_of(test::rows_of(test::years().text), 2, 1);
    EXPECT_EQ(solver_text(f.e, solve_failure::coefficients_not_finite),
              "the coefficients of the fit overflow a double; bring X and Y nearer to 1 "
              "and fit again");
}

// Off-centre variables of both signs each get their shift; a centred one
// gets none.
TEST(AdviceText, CentringHintForEachOffCentreVariable) {
    test::noise n(22);
    std::vector<test::data_row> rows;
    for (int i = 0; i < 60; ++i)
        rows.push_back({n(1.0), 1950.0 + 70.0 * (i % 15) / 14.0, -250.0 + 20.0 * (i % 7) / 6.0,
                        -3.0 + 6.0 * (i % 11) / 10.0, 1});
    const evidence_fixture f = evidence_of(rows, 4, 3);
    const std::string text = condition_text(f.e);
    EXPECT_TRUE(has(text, "as (X1-1985)/35, (X2+240)/10, or lower the order")) << text;
}

// A finding is one line without the prefix that the command line adds; two
// variables below their sixth digit are two findings.
TEST(AdviceText, EachVariableBelowItsSixthDigitIsAFindingOfItsOwn) {
    std::vector<test::data_row> rows;
    for (int i = 0; i < 8; ++i)
        rows.push_back({1.0 * i, 46381.1 + 0.01 * (i % 4), -2.0 * i, -7.5e8 - 0.1 * (i % 3), 1});
    const evidence_fixture f = evidence_of(rows, 4, 1);
    finding_sink sink;
    variables_advice(f.e, sink);
    ASSERT_EQ(sink.size(), 2u);
    for (const finding& found : sink.all()) {
        EXPECT_EQ(found.kind, finding_kind::values);
        EXPECT_EQ(found.text.find('\n'), std::string::npos) << found.text;
        EXPECT_FALSE(has(found.text, "zanfo:")) << found.text;
    }
    EXPECT_TRUE(has(sink.all()[0].text, "X1 varies only from 46381.1 to 46381.13"))
        << sink.all()[0].text;
    EXPECT_TRUE(has(sink.all()[0].text, "; subtract 46381.1 from X1 and fit again"))
        << sink.all()[0].text;
    EXPECT_TRUE(has(sink.all()[1].text, "X3 varies only from -750000000.2 to -750000000"))
        << sink.all()[1].text;
    EXPECT_TRUE(has(sink.all()[1].text, "(1000): the six-digit")) << sink.all()[1].text;
    EXPECT_TRUE(has(sink.all()[1].text, "; add 750000000 to X3 and fit again"))
        << sink.all()[1].text;
}

// Y in the subnormal range: its squares underflow, and the factor that
// would bring it near 1 (1E321) is beyond a double, so the remedy does not
// name one.
TEST(AdviceText, SubnormalValuesGetNoFactorBeyondADouble) {
    const evidence_fixture f = evidence_of({{1, 1, 1, 1, 1}, {2, 2, 1, 1, 1}}, 2, 1);
    comparison_sums sums;
    sums.Ymin = 1e-320;
    sums.Ymax = 4e-320;
    finding_sink sink;
    statistics_advice(sums, sink);
    singular_advice(f.e, sums, sink);
    ASSERT_EQ(sink.size(), 2u);
    EXPECT_EQ(sink.all()[0].text,
              "Y and the fit are no larger than 4E-320, so the squares behind the rms error and "
              "the F-value underflow and lose their digits; bring Y nearer to 1 and fit again");
    EXPECT_EQ(sink.all()[1].text,
              "the data set is not singular: Y and the fit are no larger than 4E-320, so the "
              "squares of Y underflow to 0; bring Y nearer to 1 and fit again");
}

} // namespace
} // namespace zanfo
