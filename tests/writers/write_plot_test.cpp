/*
 * Checks the plot commands that zanfo::plot_text writes, first as a whole text and then at fixed
 * line indices, counted from 0, for the numbers that vary. values_of prepares the input and turns
 * the residual rms into the half-width of the confidence band.
 */
#include "writers/write_plot.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assess/t95.hpp"
#include "support/temp_dir.hpp"

namespace {

using zanfo::test::lines_of;

// The plot values of a run of points observations, whose band is the
// driver's: t95(points - terms) * rms.
zanfo::plot_values values_of(const char* path, int Nc, int No, int terms, std::int64_t points,
                             double Ymin, double Ymax, double rms) {
    // points serves only to choose the t value and is not passed on; it must exceed terms to leave
    // a degree of freedom.
    return {path, Nc, No, terms, Ymin, Ymax, zanfo::t95(points - terms) * rms};
}

TEST(WritePlot, WorkedExampleWholeFile) {
    // 16 points less 6 terms leave 10, for which t95 is 2.22822; times 0.5 this gives the 1.11411
    // in the band's corners, and 10 - 1.11411 = 8.88589.
    const std::string text =
        zanfo::plot_text(values_of("C:\\DATA\\RUN.DAT", 3, 2, 6, 16, 0, 10, 0.5));
    EXPECT_EQ(text, "VESKO ZANFO/V1.0: data file=C:\\DATA\\RUN.DAT, variables=3, order=2, terms=6\n"
                    "???\n!ALTER\n!STAND\n!MAP!\n!DRAW\n!RELATIVE\n!BOUNDS\n0 0 100 100\n"
                    "\">^ZANFO/V1.0\"\n"
                    "0 0 -.5 1.333 0 0 0 1\n"
                    "\"<^||||||||/:DATE:/\"\n"
                    "100 0 -.5 1.333 0 0 0 1\n"
                    "5 2 1\n  0   0\n100   0\n100 100\n  0 100\n  0   0\n"
                    "!PLOT\nBOUNDS\n3 3 97 97\nTICKS\nABOVE\n"
                    "FILE=C:\\DATA\\RUN.DAT, VARIABLES=3, ORDER=2, TERMS=6\n"
                    "DATA\n0 10\nCURVE-FIT\n0 10\n"
                    "NUL\n1 2 2\n1 1 1 1 2\nEXACT FIT WITH DATA\n1 1 1 1 1\n"
                    "95;% CONFIDENCE INTERVAL\n"
                    "NEWFILE\nZANFO.OUT\n2 1 2\n1 2 1 2 2\n\n!DRAW\n!RELATIVE\n"
                    "2 2 1\n0 0\n10 10\n"
                    "7 1 1\n0 0\n1.11411 0\n10 8.88589\n10 10\n8.88589 10\n0 1.11411\n0 0\n"
                    "!END\n");
    EXPECT_EQ(lines_of(text).size(), 54u);
}

TEST(WritePlot, BandFactorAndDegenerateBand) {
    auto lines = lines_of(zanfo::plot_text(values_of("D", 2, 1, 2, 3, -2, 1.5e10, 0)));
    // A perfect fit lays the band onto the diagonal; big values keep three exponent digits.
    const std::vector<std::string> band(lines.begin() + 46, lines.begin() + 53);
    EXPECT_EQ(band,
              (std::vector<std::string>{"-2 -2", "-2 -2", "1.5E+010 1.5E+010", "1.5E+010 1.5E+010",
                                        "1.5E+010 1.5E+010", "-2 -2", "-2 -2"}));
    EXPECT_EQ(lines[26], "-2 1.5E+010");

    // points - terms of 1 takes 12.706, above 120 it is 1.96
    lines = lines_of(zanfo::plot_text(values_of("D", 2, 1, 2, 3, 0, 100, 1)));
    EXPECT_EQ(lines[47], "12.706 0");
    lines = lines_of(zanfo::plot_text(values_of("D", 2, 1, 2, 40002, 0, 100, 1)));
    EXPECT_EQ(lines[47], "1.96 0");
    // a band wider than the range is written as computed
    lines = lines_of(zanfo::plot_text(values_of("D", 2, 1, 2, 12, 0, 1, 1)));
    // 12 - 2 = 10 gives 2.22822 again, and the next corner is 1 - 2.22822 = -1.22822, below Ymin.
    EXPECT_EQ(lines[47], "2.22822 0");
    EXPECT_EQ(lines[48], "1 -1.22822");
}

} // namespace
