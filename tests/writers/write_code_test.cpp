/*
 * Checks the C and Fortran text that code_text writes for a fitted polynomial, by comparing
 * strings and not by compiling them. Coefficients come as a flat list in which the last variable's
 * power runs fastest, and the tests pin how they become terms, signs, rounded numbers and line
 * breaks. Some tests pick output lines by index, so a powi text of another length ahead of the
 * functions would shift those numbers.
 */
#include "writers/write_code.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

const std::array<std::string, 4> names{"X1", "X2", "X3", "X4"};
// With Nc of 2 there is one variable, so just the first entry shows up in the output.
const std::array<std::string, 4> one_name{"X", "X2", "X3", "X4"};

using zanfo::test::lines_of;

// The two functions of a fit, after powi (whose text the golden cases hold,
// and whose values the compiled fits check).
TEST(WriteCode, WorkedExampleLineForLine) {
    // Two variables at order 3 take ten coefficients: 1, X2, X2^2, X2^3, X1, X1*X2, X1*X2^2, X1^2,
    // X1^2*X2, X1^3. The zero at X2^2 must leave no term, and 12345678 is rounded to six digits,
    // 1.23457E7.
    const std::vector<double> coef{1.5, -0.25, 0,       0.00000375, 12345678,
                                   -2,  0.001, 6.02e23, -1e-10,     42};
    const std::string text = zanfo::code_text(3, 3, coef, names);
    EXPECT_EQ(
        text.substr(text.find("\ndouble Y(")),
        std::string("\n"
                    "double Y(X1,X2)\n"
                    "  double X1,X2;\n"
                    "  {\n"
                    "  double y;\n"
                    "  y=1.5-0.25*X2+3.75E-6*powi(X2,3)+1.23457E7*X1-2*X1*X2+0.001*X1*X2*X2;\n"
                    "  y=y+6.02E23*X1*X1-1E-10*X1*X1*X2+42*powi(X1,3);\n"
                    "  return(y);\n"
                    "  }\n"
                    "\n"
                    "      FUNCTION Y(X1,X2)\n"
                    "      IMPLICIT INTEGER*2(I-N),REAL*8(A-H,O-Z)\n"
                    "      Y=1.5-0.25*X2+3.75E-6*X2**3+1.23457E7*X1-2*X1*X2+0.001*X1*X2*X2\n"
                    "      Y=Y+6.02E23*X1*X1-1E-10*X1*X1*X2+42*X1**3\n"
                    "      RETURN\n"
                    "      END\n"));
}

struct sum_case {
    int Nc, No;
    std::vector<double> coef;
    const char* c_sum;
    const char* fortran_sum;
};
// A zero constant is dropped but the next term keeps its plus sign, hence y=+2.5*X; 1234567 rounds
// to 1234570 and gets no exponent.
const sum_case sum_cases[] = {
    {2, 0, {1.5}, "  y=1.5;", "      Y=1.5"},
    {2, 3, {0, 2.5, -1, 1}, "  y=+2.5*X-1*X*X+1*powi(X,3);", "      Y=+2.5*X-1*X*X+1*X**3"},
    {2, 1, {-0.0, 0}, "  y=0;", "      Y=0"}, // nothing to write still compiles
    {2, 1, {-1.5, 1234567}, "  y=-1.5+1234570*X;", "      Y=-1.5+1234570*X"},
    {5, 1, {1, 2, 3, 4, 5}, "  y=1+2*X4+3*X3+4*X2+5*X1;", "      Y=1+2*X4+3*X3+4*X2+5*X1"},
};

TEST(WriteCode, SumsSignsAndFactors) {
    for (const auto& c : sum_cases) {
        const auto lines =
            lines_of(zanfo::code_text(c.Nc, c.No, c.coef, c.Nc == 2 ? one_name : names));
        // An assertion that ends the test, since the indexes below would run past the end of a
        // shorter text.
        ASSERT_EQ(lines.size(), 27u) << c.c_sum;
        EXPECT_EQ(lines[18], c.c_sum);
        EXPECT_EQ(lines[24], c.fortran_sum);
    }
}

TEST(WriteCode, HeadsNameTheVariables) {
    const auto two = lines_of(zanfo::code_text(2, 1, std::vector<double>{1, 1}, one_name));
    EXPECT_EQ(two[14], "double Y(X)");
    EXPECT_EQ(two[15], "  double X;");
    EXPECT_EQ(two[22], "      FUNCTION Y(X)");
    const auto five = lines_of(zanfo::code_text(5, 1, std::vector<double>{1, 1, 1, 1, 1}, names));
    EXPECT_EQ(five[14], "double Y(X1,X2,X3,X4)");
    EXPECT_EQ(five[15], "  double X1,X2,X3,X4;");
    EXPECT_EQ(five[22], "      FUNCTION Y(X1,X2,X3,X4)");
}

// Long sums break where the next fragment would pass column 72, and the
// power factor spells out exponents of two digits.
TEST(WriteCode, LinesStayWithinColumn72) {
    std::vector<double> coef(90);
    // No coefficient is zero, so all 90 terms are written and the sums have to break many times.
    for (std::size_t n = 0; n < coef.size(); ++n)
        coef[n] = (n % 2 ? -1.0 : 1.0) * 1.23456789e-7 * static_cast<double>(n + 1);
    const auto lines = lines_of(zanfo::code_text(2, 89, coef, one_name));
    std::size_t c_lines = 0, fortran_lines = 0;
    for (const auto& line : lines) {
        if (line.rfind("  y=", 0) == 0) {
            ++c_lines;
            // The closing semicolon may land in column 73; the Fortran limit is strict because
            // fixed form ignores text past column 72.
            EXPECT_LE(line.size(), 73u) << line;
            EXPECT_EQ(line.back(), ';');
        }
        if (line.rfind("      Y=", 0) == 0) {
            ++fortran_lines;
            EXPECT_LE(line.size(), 72u) << line;
        }
    }
    EXPECT_GT(c_lines, 10u);
    EXPECT_GT(fortran_lines, 10u);
    const std::string text = zanfo::code_text(2, 89, coef, one_name);
    EXPECT_NE(text.find("*powi(X,12)"), std::string::npos);
    EXPECT_NE(text.find("*X**12"), std::string::npos);
    EXPECT_NE(text.find("*X**89"), std::string::npos);
}

} // namespace
