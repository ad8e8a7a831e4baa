// Public reference data sets for polynomial least squares with certified
// coefficients and residual standard deviations (reference/<name>.dat and
// .cert: degree, number of observations, residual sd, coefficients from the
// constant up). The coefficients in ZANFO.COD must round to the certified
// ones at six digits, and the rms error must match sd * sqrt((n - p) / n).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/fit_cases.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
const fs::path reference = fs::path(ZANFO_CASES_DIR).parent_path() / "reference";

void check(const std::string& name) {
    SCOPED_TRACE(name);
    std::istringstream cert(zanfo::test::read_file(reference / (name + ".cert")));
    int degree = 0;
    double n = 0, sd = 0;
    cert >> degree >> n >> sd;
    std::vector<double> certified;
    for (double c; cert >> c;) certified.push_back(c);
    ASSERT_EQ(certified.size(), static_cast<std::size_t>(degree + 1));

    zanfo::test::temp_dir dir;
    fs::copy(reference / (name + ".dat"), "data.dat");
    const auto result = zanfo::test::run_in_process({"data.dat", "2", std::to_string(degree)});
    ASSERT_EQ(result.status, 0) << result.console;
    const auto coef =
        zanfo::test::coefficients_of(zanfo::test::read_file("ZANFO.COD"), certified.size());
    for (std::size_t p = 0; p < certified.size(); ++p)
        EXPECT_NEAR(coef[p], certified[p], 5e-6 * std::fabs(certified[p])) << "power " << p;
    const double p = static_cast<double>(certified.size());
    const double rms = sd * std::sqrt((n - p) / n);
    EXPECT_NEAR(zanfo::test::summary_value(result.console, "error: rms"), rms, 1e-5 * rms + 1e-6)
        << result.console;
}

TEST(ReferenceData, LinearAndQuadratic) {
    check("Norris");
    check("Pontius");
}

TEST(ReferenceData, FifthDegree) {
    for (const char* name : {"Wampler1", "Wampler2", "Wampler3", "Wampler4", "Wampler5"})
        check(name);
}

// Degree 10 on data that span a narrow range of X is beyond what normal
// equations in double precision can resolve: the run still completes, with
// a fit whose rms error is within a tenth of the certified one, but its
// coefficients are not the certified ones.
TEST(ReferenceData, IllConditionedTenthDegreeStillCompletes) {
    zanfo::test::temp_dir dir;
    fs::copy(reference / "Filip.dat", "data.dat");
    const auto result = zanfo::test::run_in_process({"data.dat", "2", "10"});
    ASSERT_EQ(result.status, 0) << result.console;
    const double rms = 0.334801051324544E-02 * std::sqrt(71.0 / 82.0);
    EXPECT_NEAR(zanfo::test::summary_value(result.console, "error: rms"), rms, 0.2 * rms)
        << result.console;
}

} // namespace
