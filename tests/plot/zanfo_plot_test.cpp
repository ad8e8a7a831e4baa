// The zanfo-plot program itself: its command line, its exit statuses, and
// the picture of the bundled example that the README shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

// Fits a line whose data the fit is told as data (a path from folder, as
// typed), in folder, which it makes.
void fit_in(const fs::path& folder, const std::string& data) {
    const fs::path here = fs::current_path();
    fs::create_directories(folder);
    fs::current_path(folder);
    if (fs::path(data).has_parent_path()) fs::create_directories(fs::path(data).parent_path());
    zanfo::test::write_file(data, zanfo::test::scattered_line_data(10));
    const auto fit = zanfo::test::run_in_process({data, "2", "1"});
    fs::current_path(here);
    ASSERT_EQ(fit.status, 0) << fit.console;
}

std::size_t temporary_files_below() {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator("."))
        n += entry.path().filename().string().find(".part-") != std::string::npos;
    return n;
}

// "@" in a case stands for the test's folder, which an absolute path begins with.
std::string here_for_at(std::string text) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, fs::current_path().string());
    return text;
}

enum class link_kind { none, hard, symbolic };

struct refusal_case {
    const char* name;
    const char* folder; // where the fit runs
    const char* data;   // the data file as the fit is told it, from folder
    const char* script; // the viewer's arguments
    const char* picture;
    link_kind link;     // the picture made a link to the victim first
    const char* victim; // the file the picture would take the place of
    const char* message;
};
const refusal_case refusal_cases[] = {
    {"the script", ".", "line.dat", "ZANFO.PLT", "ZANFO.PLT", link_kind::none, "ZANFO.PLT",
     "can't write picture over the plot script ZANFO.PLT"},
    {"the comparison file", ".", "line.dat", "ZANFO.PLT", "ZANFO.OUT", link_kind::none, "ZANFO.OUT",
     "can't write picture over the comparison file ZANFO.OUT"},
    {"the comparison file by another path", ".", "line.dat", "ZANFO.PLT", "./ZANFO.OUT",
     link_kind::none, "ZANFO.OUT", "can't write picture over the comparison file ZANFO.OUT"},
    // The script names it LINE.DAT, as the fit printed it.
    {"the data file", ".", "line.dat", "ZANFO.PLT", "line.dat", link_kind::none, "line.dat",
     "can't write picture over the data file line.dat"},
    {"the data file named in upper case", ".", "LINE.DAT", "ZANFO.PLT", "LINE.DAT", link_kind::none,
     "LINE.DAT", "can't write picture over the data file LINE.DAT"},
    {"the data file in folders of mixed case", ".", "Runs/March/Line.dat", "ZANFO.PLT",
     "Runs/March/Line.dat", link_kind::none, "Runs/March/Line.dat",
     "can't write picture over the data file Runs/March/Line.dat"},
    {"the data file by its absolute path", ".", "@/Line.dat", "ZANFO.PLT", "Line.dat",
     link_kind::none, "Line.dat",
     "can't write picture over the data file @/Line.dat: Line.dat leads to it"},
    {"a hard link to the script", ".", "line.dat", "ZANFO.PLT", "plot.svg", link_kind::hard,
     "ZANFO.PLT", "can't write picture over the plot script ZANFO.PLT: plot.svg leads to it"},
    {"a hard link to the comparison file", ".", "line.dat", "ZANFO.PLT", "plot.svg",
     link_kind::hard, "ZANFO.OUT",
     "can't write picture over the comparison file ZANFO.OUT: plot.svg leads to it"},
    {"a hard link to the data file", ".", "line.dat", "ZANFO.PLT", "plot.svg", link_kind::hard,
     "line.dat", "can't write picture over the data file line.dat: plot.svg leads to it"},
    {"a symbolic link to the script", ".", "line.dat", "ZANFO.PLT", "plot.svg", link_kind::symbolic,
     "ZANFO.PLT", "can't write picture over the plot script ZANFO.PLT: plot.svg leads to it"},
    {"a symbolic link to the comparison file", ".", "line.dat", "ZANFO.PLT", "plot.svg",
     link_kind::symbolic, "ZANFO.OUT",
     "can't write picture over the comparison file ZANFO.OUT: plot.svg leads to it"},
    {"a symbolic link to the data file", ".", "line.dat", "ZANFO.PLT", "plot.svg",
     link_kind::symbolic, "line.dat",
     "can't write picture over the data file line.dat: plot.svg leads to it"},
    // The script's names count from the script's folder, not from here.
    {"the comparison file of a script elsewhere", "run", "line.dat", "run/ZANFO.PLT",
     "run/ZANFO.OUT", link_kind::none, "run/ZANFO.OUT",
     "can't write picture over the comparison file run/ZANFO.OUT"},
    {"the data file of a script elsewhere", "run", "line.dat", "run/ZANFO.PLT", "run/line.dat",
     link_kind::none, "run/line.dat", "can't write picture over the data file run/line.dat"},
    {"a data file above the script's folder", "run", "../Line.dat", "run/ZANFO.PLT", "Line.dat",
     link_kind::none, "Line.dat", "can't write picture over the data file run/../Line.dat"},
};

// The picture takes the place of the file of its name: never one of the
// files of the run it draws, nor one that a link of its name leads to.
TEST(ZanfoPlot, PictureNeverTakesThePlaceOfTheRunsFiles) {
    for (const refusal_case& c : refusal_cases) {
        SCOPED_TRACE(c.name);
        const zanfo::test::temp_dir dir;
        fit_in(c.folder, here_for_at(c.data));
        if (c.link == link_kind::hard) fs::create_hard_link(c.victim, c.picture);
        if (c.link == link_kind::symbolic) fs::create_symlink(c.victim, c.picture);
        const std::string before = read_file(c.victim);
        const auto r = run_program({ZANFO_PLOT_BINARY, c.script, c.picture});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zanfo-plot: " + here_for_at(c.message) + '\n');
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(read_file(c.victim) == before) << c.victim << " changed";
        EXPECT_EQ(c.link == link_kind::symbolic, fs::is_symlink(c.picture));
        EXPECT_EQ(temporary_files_below(), 0u);
    }
}

// Any other name is written, an earlier picture or a file that only has the
// data file's name in another folder replaced.
TEST(ZanfoPlot, PictureOfAnyOtherNameIsWritten) {
    const zanfo::test::temp_dir dir;
    fit_in(".", "line.dat");
    zanfo::test::write_file("old.svg", "an earlier picture");
    fs::create_directory("other");
    zanfo::test::write_file("other/line.dat", "1 2\n");
    for (const char* picture : {"ZANFO.SVG", "old.svg", "other/line.dat", "LINE.DAT.svg"}) {
        const auto r = run_program({ZANFO_PLOT_BINARY, "ZANFO.PLT", picture});
        EXPECT_EQ(r.status, 0) << picture << ": " << r.err;
        EXPECT_EQ(r.out, std::string("wrote ") + picture + ": 10 points, each marked\n");
        EXPECT_EQ(read_file(picture).rfind("<?xml", 0), 0u) << picture;
    }
    EXPECT_EQ(read_file("line.dat"), zanfo::test::scattered_line_data(10));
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

// A newline or carriage return in the data path stands as "\n" or "\r" in
// the script's headings, which then stay one line each; the viewer reads
// the path back as it was (so it knows the data file by its name). A
// backslash of the path itself, upper-cased, is never before a small n or r.
struct control_path_case {
    const char* name;    // of the data file
    const char* written; // the path in the headings
};
constexpr control_path_case control_path_cases[] = {
    {"two\nlines.dat", "TWO\\nLINES.DAT"},
    {"cr\rin.dat", "CR\\rIN.DAT"},
    {"end\r\n.dat", "END\\r\\n.DAT"},
    {"back\\n.dat", "BACK\\N.DAT"},
};

TEST(ZanfoPlot, ControlCharactersOfTheDataPathRoundTrip) {
    for (const control_path_case& c : control_path_cases) {
        SCOPED_TRACE(c.written);
        const zanfo::test::temp_dir dir;
        zanfo::test::write_file(c.name, zanfo::test::scattered_line_data(10));
        const auto fit = run_program({zanfo::test::zanfo_binary, c.name, "2", "1"});
        ASSERT_EQ(fit.status, 0) << fit.out << fit.err;
        const std::string script = read_file("ZANFO.PLT");
        EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 54);
        EXPECT_NE(script.find(std::string("data file=") + c.written + ", variables=2"),
                  std::string::npos)
            << script.substr(0, 100);
        EXPECT_NE(script.find(std::string("\nFILE=") + c.written + ", VARIABLES=2"),
                  std::string::npos);
        const auto plot = run_program({ZANFO_PLOT_BINARY});
        EXPECT_EQ(plot.status, 0) << plot.err;
        EXPECT_EQ(plot.out, "wrote ZANFO.SVG: 10 points, each marked\n");
        // Known by its name, the data file is kept from the picture.
        const auto refused = run_program({ZANFO_PLOT_BINARY, "ZANFO.PLT", c.name});
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(refused.err.find("can't write picture over the data file"), std::string::npos)
            << refused.err;
        EXPECT_EQ(read_file(c.name), zanfo::test::scattered_line_data(10));
    }
}

} // namespace
