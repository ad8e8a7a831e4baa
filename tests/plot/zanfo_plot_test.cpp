// The zanfo-plot program itself: its command line, its exit statuses, and
// the picture of the bundled example that the README shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plot/plot_fixture.hpp"
#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::read_file;
using zanfo::test::run_program;

const std::string usage =
    "usage: zanfo-plot [PLOTFILE [SVGFILE]]\n"
    "draws the plot script PLOTFILE (default ZANFO.PLT) with the comparison file it\n"
    "names as an SVG picture in SVGFILE (default ZANFO.SVG)\n";

TEST(ZanfoPlot, CommandLineAndExitStatus) {
    const zanfo::test::temp_dir dir;
    auto r = run_program({ZANFO_PLOT_BINARY, "a", "b", "c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage);
    EXPECT_EQ(r.out, "");
    r = run_program({ZANFO_PLOT_BINARY, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage);

    r = run_program({ZANFO_PLOT_BINARY});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zanfo-plot: can't open plot script ZANFO.PLT\n");

    zanfo::test::fit_scattered_line("line.dat", 10);
    r = run_program({ZANFO_PLOT_BINARY});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote ZANFO.SVG: 10 points, each marked\n");
    EXPECT_EQ(r.err, "");
    const std::string picture = read_file("ZANFO.SVG");
    EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
    EXPECT_EQ(zanfo::test::temporary_files(), 0u);

    // A device is written into, not replaced.
    r = run_program({ZANFO_PLOT_BINARY, "ZANFO.PLT", "/dev/stdout"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, picture + "wrote /dev/stdout: 10 points, each marked\n");
}

// A report or a picture that is lost is no success.
TEST(ZanfoPlot, WriteFailuresEndWithStatusOne) {
    const zanfo::test::temp_dir dir;
    zanfo::test::fit_scattered_line("line.dat", 10);
    const std::string plot = ZANFO_PLOT_BINARY;
    auto r = run_program({"/bin/sh", "-c", "exec \"$0\" > /dev/full", plot});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zanfo-plot: can't write standard output\n");
    r = run_program({"/bin/sh", "-c", "exec \"$0\" --help > /dev/full", plot});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zanfo-plot: can't write standard output\n");
    r = run_program({plot, "ZANFO.PLT", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zanfo-plot: can't write picture /dev/full\n");
    EXPECT_EQ(r.out, "");
}

// The README's picture is what the example run draws today; when the
// drawing changes, regenerate it with the commands in the README.
TEST(ZanfoPlot, ReadmePictureIsTheExampleRun) {
    const zanfo::test::temp_dir dir;
    fs::create_directory("examples");
    fs::copy_file(fs::path(ZANFO_EXAMPLES_DIR) / "calibration.dat", "examples/calibration.dat");
    const auto fit = zanfo::test::run_in_process({"examples/calibration.dat", "2", "2"});
    ASSERT_EQ(fit.status, 0) << fit.console;
    const auto plot = zanfo::test::run_plot({"ZANFO.PLT", "calibration.svg"});
    ASSERT_EQ(plot.status, 0) << plot.err;
    const fs::path committed = fs::path(ZANFO_DOCS_DIR) / "calibration.svg";
    ASSERT_TRUE(fs::exists(committed)) << committed;
    EXPECT_TRUE(read_file("calibration.svg") == read_file(committed))
        << committed << " differs from the example's picture " << (dir.path() / "calibration.svg");
}

} // namespace
