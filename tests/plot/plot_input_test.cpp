// The viewer's input: which faults of a plot script or a comparison file it
// finds, and how it names them. Every case starts from the files a real run
// writes and breaks one line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assess/t95.hpp"
#include "plot/plot_fixture.hpp"
#include "plot/plot_script.hpp"
#include "support/temp_dir.hpp"
#include "writers/write_plot.hpp"

namespace {

using zanfo::test::read_file;
using zanfo::test::run_plot;
using zanfo::test::write_file;

using zanfo::test::lines_of;

std::string text_of(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + '\n';
    return text;
}

std::string good_script() {
    return zanfo::plot_text({"RUN.DAT", 2, 1, 2, 1, 4, zanfo::t95(3 - 2) * 0.25});
}

const std::string good_comparison = "Ydata,Yfit\n1,1.25\n2.5,2.25\n4,3.75\n";

struct script_fault {
    int line; // replaced; 0 cuts the script after line `cut`
    const char* text;
    const char* message;
    int cut = 0;
};
const script_fault script_faults[] = {
    {1, "ZANFO/V1.0: data file=RUN.DAT, variables=2, order=1, terms=2",
     "ZANFO.PLT line 1: expected the heading \"VESKO ZANFO/version: data file=PATH, variables=N, "
     "order=N, terms=N\", found \"ZANFO/V1.0: data file=RUN.DAT, variables=2, order=1, terms=2\""},
    {1, "VESKO ZANFO/V1.0: data file=RUN.DAT, variables=2, order=one, terms=2",
     "ZANFO.PLT line 1: expected the heading \"VESKO ZANFO/version: data file=PATH, variables=N, "
     "order=N, terms=N\", found \"VESKO ZANFO/V1.0: data file=RUN.DAT, variables=2, "
     "order=one,...\""},
    {10, "ZANFO/V1.0",
     "ZANFO.PLT line 10: expected the version text \">^ZANFO/version\", found \"ZANFO/V1.0\""},
    {25, "FILE=RUN.DAT, VARIABLES=2, ORDER=1, TERMS=3",
     "ZANFO.PLT line 25: expected the same file, variables, order and terms as line 1, found "
     "\"FILE=RUN.DAT, VARIABLES=2, ORDER=1, TERMS=3\""},
    {25, "DATA",
     "ZANFO.PLT line 25: expected the heading \"FILE=PATH, VARIABLES=N, ORDER=N, TERMS=N\", "
     "found \"DATA\""},
    {26, "DATA2", "ZANFO.PLT line 26: expected \"DATA\", found \"DATA2\""},
    {27, "4 1",
     "ZANFO.PLT line 27: expected two numbers, the lowest value below the highest, found \"4 1\""},
    {27, "1 1",
     "ZANFO.PLT line 27: expected two numbers, the lowest value below the highest, found \"1 1\""},
    {29, "1,4",
     "ZANFO.PLT line 29: expected two numbers, the lowest value below the highest, found \"1,4\""},
    {29, "1 INF",
     "ZANFO.PLT line 29: expected two numbers, the lowest value below the highest, found \"1 "
     "INF\""},
    {36, "NEW FILE", "ZANFO.PLT line 36: expected \"NEWFILE\", found \"NEW FILE\""},
    {37, "", "ZANFO.PLT line 37: expected the name of the comparison file, found \"\""},
    {43, "2 2", "ZANFO.PLT line 43: expected \"2 2 1\", found \"2 2\""},
    {46, "6 1 1", "ZANFO.PLT line 46: expected \"7 1 1\", found \"6 1 1\""},
    {49, "4", "ZANFO.PLT line 49: expected a point: two numbers separated by a blank, found \"4\""},
    {53, "1 1 1",
     "ZANFO.PLT line 53: expected a point: two numbers separated by a blank, found \"1 1 1\""},
    {0, "", "ZANFO.PLT line 43: expected a plot script of 54 lines, found the end of the file", 40},
    {0, "", "ZANFO.PLT line 1: expected a plot script of 54 lines, found the end of the file", 0},
};

TEST(PlotInput, ScriptFaultsNameLineAndExpectation) {
    const zanfo::test::temp_dir dir;
    write_file("ZANFO.OUT", good_comparison);
    for (const auto& f : script_faults) {
        std::vector<std::string> lines = lines_of(good_script());
        if (f.line > 0)
            lines[static_cast<std::size_t>(f.line - 1)] = f.text;
        else
            lines.resize(static_cast<std::size_t>(f.cut));
        write_file("ZANFO.PLT", text_of(lines));
        const auto result = run_plot({});
        EXPECT_EQ(result.status, 1) << f.message;
        EXPECT_EQ(result.err, std::string("zanfo-plot: ") + f.message + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(std::filesystem::exists("ZANFO.SVG")) << f.message;
    }
}

struct comparison_fault {
    const char* text;
    const char* message;
};
const comparison_fault comparison_faults[] = {
    {"", "ZANFO.OUT line 1: expected the header \"Ydata,Yfit\", found an empty file"},
    {"Y,Yfit\n1,1\n", "ZANFO.OUT line 1: expected the header \"Ydata,Yfit\", found \"Y,Yfit\""},
    {"Ydata,Yfit\n",
     "ZANFO.OUT line 2: expected an observation \"Ydata,Yfit\": two numbers and a comma, found "
     "the end of the file"},
    {"Ydata,Yfit\n1,1\n2;2\n",
     "ZANFO.OUT line 3: expected an observation \"Ydata,Yfit\": two numbers and a comma, found "
     "\"2;2\""},
    {"Ydata,Yfit\n1,1,1\n",
     "ZANFO.OUT line 2: expected an observation \"Ydata,Yfit\": two numbers and a comma, found "
     "\"1,1,1\""},
    {"Ydata,Yfit\n1,\n",
     "ZANFO.OUT line 2: expected an observation \"Ydata,Yfit\": two numbers and a comma, found "
     "\"1,\""},
    {"Ydata,Yfit\n1\x01,2\n",
     "ZANFO.OUT line 2: expected an observation \"Ydata,Yfit\": two numbers and a comma, found "
     "\"1?,2\""},
};

TEST(PlotInput, ComparisonFaultsNameLineAndExpectation) {
    const zanfo::test::temp_dir dir;
    write_file("ZANFO.PLT", good_script());
    for (const auto& f : comparison_faults) {
        write_file("ZANFO.OUT", f.text);
        const auto result = run_plot({});
        EXPECT_EQ(result.status, 1) << f.message;
        EXPECT_EQ(result.err, std::string("zanfo-plot: ") + f.message + "\n");
        EXPECT_FALSE(std::filesystem::exists("ZANFO.SVG")) << f.message;
    }
}

TEST(PlotInput, MissingFilesAndTheComparisonBesideTheScript) {
    const zanfo::test::temp_dir dir;
    auto result = run_plot({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zanfo-plot: can't open plot script ZANFO.PLT\n");

    std::filesystem::create_directory("run");
    result = run_plot({"run"});
    EXPECT_EQ(result.err, "zanfo-plot: can't open plot script run\n");

    // A pipe would block the read; a huge file is no script.
    ASSERT_EQ(::mkfifo("pipe.plt", 0600), 0);
    result = run_plot({"pipe.plt"});
    EXPECT_EQ(result.err, "zanfo-plot: can't open plot script pipe.plt\n");
    write_file("big.plt", good_script() + std::string(std::size_t{1} << 20, '\n'));
    result = run_plot({"big.plt"});
    EXPECT_EQ(result.err, "zanfo-plot: big.plt: expected a plot script of 54 lines, found a file "
                          "of more than 1 MiB\n");

    // The script's comparison file is looked for in the script's folder, not here.
    write_file("run/fit.plt", good_script());
    write_file("ZANFO.OUT", good_comparison);
    result = run_plot({"run/fit.plt", "fit.svg"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zanfo-plot: can't open comparison file run/ZANFO.OUT\n");
    write_file("run/ZANFO.OUT", good_comparison);
    result = run_plot({"run/fit.plt", "fit.svg"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote fit.svg: 3 points, each marked\n");
    EXPECT_EQ(result.err, "");
}

TEST(PlotInput, DosTextAndValuesThatCannotBeDrawn) {
    const zanfo::test::temp_dir dir;
    std::string script;
    for (const char c : good_script()) {
        if (c == '\n') script += '\r';
        script += c;
    }
    write_file("ZANFO.PLT", script);
    // "INF" and "NAN" are what the fitter writes for values beyond a double;
    // 9 lies beyond the range the script gives.
    write_file("ZANFO.OUT",
               "Ydata,Yfit\r\n1,1.25\r\nINF,2\r\n2,NAN\r\n9,2\r\n4,4\r\n\x1agarbage\r\n");
    const auto result = run_plot({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote ZANFO.SVG: 5 points, each marked, 3 not drawn\n");
    const std::string svg = read_file("ZANFO.SVG");
    EXPECT_NE(svg.find("3 points lie outside the axes or are not numbers, and are not drawn"),
              std::string::npos);
    std::size_t marks = 0;
    for (std::size_t at = 0; (at = svg.find("<circle", at)) != std::string::npos; ++at) ++marks;
    EXPECT_EQ(marks, 2u);
}

TEST(PlotInput, FailureKeepsAnEarlierPicture) {
    const zanfo::test::temp_dir dir;
    write_file("ZANFO.PLT", good_script());
    write_file("ZANFO.SVG", "earlier picture");
    write_file("ZANFO.OUT", "Ydata,Yfit\n1,1\nbroken\n");
    EXPECT_EQ(run_plot({}).status, 1);
    EXPECT_EQ(read_file("ZANFO.SVG"), "earlier picture");

    // A picture that cannot be written: its name is taken by a directory.
    write_file("ZANFO.OUT", good_comparison);
    std::filesystem::create_directory("taken.svg");
    const auto result = run_plot({"ZANFO.PLT", "taken.svg"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zanfo-plot: can't write picture taken.svg\n");
    EXPECT_FALSE(std::filesystem::exists("taken.svg.part"));
    const auto nowhere = run_plot({"ZANFO.PLT", "no/such/dir/x.svg"});
    EXPECT_EQ(nowhere.err, "zanfo-plot: can't write picture no/such/dir/x.svg\n");
}

} // namespace
