// ZANFO.COD is meant to be pasted into C and FORTRAN programs: compile both
// halves with the real compilers, evaluate them at the data points and hold
// the results against the fitted values of ZANFO.OUT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

using zanfo::test::read_file;
using zanfo::test::write_file;

// Takes one number from each line after the first skip lines. A line needs at least index
// separators before the wanted field; with index 0 the separator plays no part.
std::vector<double> column(const std::string& text, std::size_t skip, char separator,
                           std::size_t index) {
    std::vector<double> values;
    std::istringstream in(text);
    std::string line;
    for (std::size_t i = 0; i < skip; ++i) std::getline(in, line);
    while (std::getline(in, line)) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < index; ++i) start = line.find(separator, start) + 1;
        // strtod passes over the leading blanks of FORTRAN's fixed-width output and stops at a
        // comma or the line end, so the field need not be cut out first.
        values.push_back(std::strtod(line.c_str() + start, nullptr));
    }
    return values;
}

// Gives "X" for one variable and "X1,X2,X3" for three. The driver uses the same text as its READ
// list and as the arguments of Y.
std::string names_of(int variables) {
    if (variables == 1) return "X";
    std::string names;
    for (int v = 1; v <= variables; ++v) names += (v > 1 ? ",X" : "X") + std::to_string(v);
    return names;
}

bool has_tool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Nc counts the Y column too, so {5, 3} is a cubic in four variables.
struct code_case {
    int Nc, No;
};
// Order 3 and more brings in powi and **; 35 terms make sums of several lines.
constexpr code_case code_cases[] = {{2, 1}, {2, 4}, {3, 3}, {4, 2}, {5, 3}};

// An ASSERT that fails leaves the whole test, so later cases are not run; a failed EXPECT lets the
// remaining points be compared.
TEST(GeneratedCode, CompilesAndAgreesWithTheFit) {
    if (!has_tool("gcc") || !has_tool("gfortran"))
        GTEST_SKIP() << "needs gcc and gfortran (Debian packages gcc, gfortran)";
    for (const auto& c : code_cases) {
        SCOPED_TRACE("Nc " + std::to_string(c.Nc) + " No " + std::to_string(c.No));
        zanfo::test::temp_dir dir;
        const int variables = c.Nc - 1;
        // Each case gets its own fixed seed, 2001 for {2, 1}, so a failure can be repeated.
        std::mt19937_64 random(static_cast<unsigned>(1000 * c.Nc + c.No));
        std::uniform_real_distribution<double> x_of(0.5, 2.0), noise(-0.01, 0.01);
        std::string data, points;
        // 60 points stay above the 35 terms of the largest case; the size checks below rely on the
        // same number.
        for (int i = 0; i < 60; ++i) {
            double y = 1.25;
            std::string xs;
            for (int v = 0; v < variables; ++v) {
                char text[32];
                std::snprintf(text, sizeof text, "%.6f", x_of(random));
                // Reading the rounded text back makes y belong to the very x that stands in the
                // files.
                const double x = std::strtod(text, nullptr);
                // With one variable and x = 1 this gives 1.25 + 0.5 + 0.125 = 1.875. Orders below
                // 3 can't follow the cubic, which does no harm: the code is held against the fit,
                // not the data.
                y += (0.5 + v) * x + 0.125 * x * x * x;
                xs += std::string(v ? " " : "") + text;
            }
            char y_text[32];
            std::snprintf(y_text, sizeof y_text, "%.9g", y + noise(random));
            data += std::string(y_text) + " " + xs + "\n";
            // The same points in the same order, without Y, so that index i means one point in all
            // three outputs.
            points += xs + "\n";
        }
        write_file("data.txt", data);
        write_file("points.txt", points);
        const auto result =
            zanfo::test::run_in_process({"data.txt", std::to_string(c.Nc), std::to_string(c.No)});
        ASSERT_EQ(result.status, 0) << result.console;

        const std::string code = read_file("ZANFO.COD");
        // The C half ends where this line starts. Its six blanks belong to the FORTRAN half, as
        // fixed form wants statements from column 7.
        const auto fortran_at = code.find("      FUNCTION Y(");
        ASSERT_NE(fortran_at, std::string::npos);
        const std::string names = names_of(variables);
        std::string reads, args;
        for (int v = 0; v < variables; ++v) {
            reads += std::string(v ? "," : "") + "&x[" + std::to_string(v) + "]";
            args += std::string(v ? "," : "") + "x[" + std::to_string(v) + "]";
        }
        std::string format;
        for (int v = 0; v < variables; ++v) format += "%lf";
        // main follows the generated Y in one source, so Y needs no prototype. x[4] suffices for
        // Nc up to 5, and %.17g keeps every bit of a double.
        write_file("fit.c", "#include <stdio.h>\n" + code.substr(0, fortran_at) +
                                "int main(void){double x[4];FILE*f=fopen(\"points.txt\",\"r\");\n"
                                "while(fscanf(f,\"" +
                                format + "\"," + reads + ")==" + std::to_string(variables) +
                                ")printf(\"%.17g\\n\",Y(" + args + "));return 0;}\n");
        write_file("fit.f", code.substr(fortran_at));
        // IMPLICIT makes Y and the X names REAL*8 here; by default they would be single precision.
        // END=20 leaves the loop after the last point.
        write_file("driver.f", "      PROGRAM DRIVER\n"
                               "      IMPLICIT INTEGER*2(I-N),REAL*8(A-H,O-Z)\n"
                               "      OPEN(10,FILE='points.txt')\n"
                               "   10 READ(10,*,END=20) " +
                                   names +
                                   "\n"
                                   "      WRITE(*,'(ES25.16)') Y(" +
                                   names +
                                   ")\n"
                                   "      GOTO 10\n"
                                   "   20 CONTINUE\n"
                                   "      END\n");
        // The compiler's messages go to a log, shown only when the build fails.
        ASSERT_EQ(std::system("gcc -std=gnu17 -w -o fit_c fit.c -lm 2>c.log"), 0)
            << read_file("c.log");
        ASSERT_EQ(std::system("gfortran -ffixed-form -o fit_f driver.f fit.f 2>f.log"), 0)
            << read_file("f.log");
        ASSERT_EQ(std::system("./fit_c > c.out && ./fit_f > f.out"), 0);

        const auto from_c = column(read_file("c.out"), 0, ' ', 0);
        const auto from_fortran = column(read_file("f.out"), 0, ' ', 0);
        // Skips the heading "Ydata,Yfit" and takes the second field, the fitted value.
        const auto fitted = column(read_file("ZANFO.OUT"), 1, ',', 1);
        // The sizes must match before the loop indexes all three vectors together.
        ASSERT_EQ(from_c.size(), 60u);
        ASSERT_EQ(from_fortran.size(), 60u);
        ASSERT_EQ(fitted.size(), 60u);
        for (std::size_t i = 0; i < fitted.size(); ++i) {
            // Six printed digits in the coefficients and in ZANFO.OUT.
            const double tolerance = 3e-5 * (std::fabs(fitted[i]) + 1.0);
            // A fitted value of 9 allows 3e-5 * 10 = 3e-4; the added 1 keeps the tolerance from
            // vanishing near zero.
            EXPECT_NEAR(from_c[i], fitted[i], tolerance) << "point " << i;
            // FORTRAN reads the unsuffixed constants as default REAL, whose 24
            // bits still carry the six printed digits.
            EXPECT_NEAR(from_fortran[i], from_c[i], 1e-6 * (std::fabs(from_c[i]) + 1.0))
                << "point " << i;
        }
    }
}

} // namespace
