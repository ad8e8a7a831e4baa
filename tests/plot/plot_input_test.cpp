// The viewer's input: which faults of a plot script or a comparison file it
// finds, and how it names them. Every case starts from the files a real run
// writes and breaks one line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "assess/t95.hpp"
#include "plot/plot_fixture.hpp"
#include "plot/plot_script.hpp"
#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"
#include "writers/write_plot.hpp"

namespace {

using zanfo::test::read_file;
using zanfo::test::run_plot;
using zanfo::test::write_file;

using zanfo::test::lines_of;

// Ends every line with a newline, the last one too, so a script split by lines_of and joined here
// differs from the good one only in the lines a test changed.
std::string text_of(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + '\n';
    return text;
}

// The numbers belong to good_comparison: 3 observations less 2 terms leave the 1 passed to t95,
// and the range from 1 to 4 is the range of its values. Change one of the two and the other must
// follow, or the viewer reports files that don't agree.
std::string good_script() {
    return zanfo::plot_text({"RUN.DAT", 2, 1, 2, 1, 4, zanfo::t95(3 - 2) * 0.25});
}

// Its values run from 1 to 4 over both columns and its 3 observations are more than the 2 terms,
// so it passes the viewer's checks against good_script.
const std::string good_comparison = "Ydata,Yfit\n1,1.25\n2.5,2.25\n4,3.75\n";

// One damaged script and what the viewer says of it. Lines count from 1, text is used only when
// line is above 0, and message leaves out the program name and the final newline, which the test
// adds.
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
    {27, "4 1", "ZANFO.PLT line 27: expected two numbers, the lowest value first, found \"4 1\""},
    {29, "1,4", "ZANFO.PLT line 29: expected two numbers, the lowest value first, found \"1,4\""},
    {29, "1 INF",
     "ZANFO.PLT line 29: expected two numbers, the lowest value first, found \"1 INF\""},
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

// The comparison file is good in all cases, so the script alone can cause the failure.
TEST(PlotInput, ScriptFaultsNameLineAndExpectation) {
    const zanfo::test::temp_dir dir;
    write_file("ZANFO.OUT", good_comparison);
    for (const auto& f : script_faults) {
        // Each case starts again from the good script, so faults don't add up.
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
        // The directory starts empty and no case here may succeed, so a picture found now was
        // written by a run that failed.
        EXPECT_FALSE(std::filesystem::exists("ZANFO.SVG")) << f.message;
    }
}

// The whole comparison file, not a changed line, and the message without the program name and the
// final newline.
struct comparison_fault {
    const char* text;
    const char* message;
};
// Covers a file with nothing in it, a wrong header, a header with no observation after it, and
// lines with a wrong separator, a third number or an empty second one. In the last case the
// control character must come out as a question mark, so that a damaged file can't send raw
// control codes to the user's terminal.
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

// The mirror of the script test: here the script stays good and only the comparison file changes,
// so it is written once before the loop.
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
    // A directory can be opened by name on some systems and fails only when read; it has to give
    // the same message as a missing file.
    EXPECT_EQ(result.err, "zanfo-plot: can't open plot script run\n");

    // A pipe would block the read; a huge file is no script.
    ASSERT_EQ(::mkfifo("pipe.plt", 0600), 0);
    result = run_plot({"pipe.plt"});
    EXPECT_EQ(result.err, "zanfo-plot: can't open plot script pipe.plt\n");
    // The 1 << 20 newlines alone make 1 MiB, so with the script before them the file is surely
    // over the limit.
    write_file("big.plt", good_script() + std::string(std::size_t{1} << 20, '\n'));
    result = run_plot({"big.plt"});
    EXPECT_EQ(result.err, "zanfo-plot: big.plt: expected a plot script of 54 lines, found a file "
                          "of more than 1 MiB\n");

    // The script's comparison file is looked for in the script's folder, not here.
    write_file("run/fit.plt", good_script());
    // This good file in the current directory is the bait: a viewer that looked here instead of
    // beside the script would succeed, and the failure expected below would not come.
    write_file("ZANFO.OUT", good_comparison);
    result = run_plot({"run/fit.plt", "fit.svg"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zanfo-plot: can't open comparison file run/ZANFO.OUT\n");
    // The same command now succeeds, and the file beside the script is the only thing that
    // changed.
    write_file("run/ZANFO.OUT", good_comparison);
    result = run_plot({"run/fit.plt", "fit.svg"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote fit.svg: 3 points, each marked\n");
    EXPECT_EQ(result.err, "");
}

TEST(PlotInput, DosTextAndValuesThatCannotBeDrawn) {
    const zanfo::test::temp_dir dir;
    std::string script;
    // Puts a carriage return before each newline, which the reader must drop for the exact texts
    // of the script to match.
    for (const char c : good_script()) {
        if (c == '\n') script += '\r';
        script += c;
    }
    write_file("ZANFO.PLT", script);
    // "INF" and "NAN" are "%G" of values beyond a double and undefined; the
    // fitter never writes them, a file from elsewhere may.
    write_file("ZANFO.OUT", "Ydata,Yfit\r\n1,1.25\r\nINF,2\r\n2,NAN\r\n4,4\r\n\x1agarbage\r\n");
    // The numbers that remain, 1, 1.25, 2, 2, 4 and 4, still span the script's range of 1 to 4, so
    // the two files agree. All 4 observations count as points, though two of them hold INF or NAN;
    // the line after the \x1a character is not read, or it would be reported as a fault.
    const auto result = run_plot({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote ZANFO.SVG: 4 points, each marked, 2 not drawn\n");
    const std::string svg = read_file("ZANFO.SVG");
    EXPECT_NE(svg.find("2 points lie outside the axes or are not numbers, and are not drawn"),
              std::string::npos);
    std::size_t marks = 0;
    // Stepping one character past each match keeps find from returning the same circle for ever.
    for (std::size_t at = 0; (at = svg.find("<circle", at)) != std::string::npos; ++at) ++marks;
    EXPECT_EQ(marks, 2u * 2); // in the main panel and in the residual panel
}

// Two kinds of failure: one while the input is read, before there is anything to draw, and one
// when the finished picture can't take its name.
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
    // The failed write must also clear away its temporary file.
    EXPECT_EQ(zanfo::test::temporary_files(), 0u);
    const auto nowhere = run_plot({"ZANFO.PLT", "no/such/dir/x.svg"});
    EXPECT_EQ(nowhere.err, "zanfo-plot: can't write picture no/such/dir/x.svg\n");
}

// Changes lines of the good script by number, counted from 1. The number must be a line the script
// has, since the index is not checked.
std::string script_with(const std::vector<std::pair<int, std::string>>& changes) {
    std::vector<std::string> lines = lines_of(good_script());
    for (const auto& [line, text] : changes) lines[static_cast<std::size_t>(line - 1)] = text;
    return text_of(lines);
}

// Sets the file's time back by an hour, so which file is older doesn't depend on how fast the test
// writes them or how finely the file system keeps time. The file must exist already, and writing
// it again afterwards undoes the effect.
void make_older(const char* name) {
    namespace fs = std::filesystem;
    fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// The age decides which file is blamed: the same values from 1 to 2.5 make the comparison file
// stale when it is the older one, and the script when the script is. A file cut off in mid-line is
// called incomplete even though it is the newer one, while an end mark \x1a after the last full
// line is no such cut.
struct mismatch_case {
    const char* comparison;
    bool comparison_newer;
    const char* message; // nullptr: the two files agree
};
// The script says: terms=2, values from 1 to 4.
const mismatch_case mismatch_cases[] = {
    {"Ydata,Yfit\n1,1.25\n", false,
     "stale or incomplete comparison file ZANFO.OUT: it holds 1 observation, fewer than the 2 "
     "terms of the fit; run zanfo again"},
    {"Ydata,Yfit\n1,1.25\n2.5,2.25\n", false,
     "stale or incomplete comparison file ZANFO.OUT: it holds values from 1 to 2.5, where the "
     "script's range is 1 to 4; run zanfo again"},
    {"Ydata,Yfit\n1,1.25\n2.5,2.25\n", true,
     "stale plot script ZANFO.PLT: it is older than ZANFO.OUT, which holds values from 1 to 2.5, "
     "where the script's range is 1 to 4; run zanfo again"},
    {"Ydata,Yfit\n0.5,1.25\n2.5,2.25\n4,3.75\n", true,
     "stale plot script ZANFO.PLT: it is older than ZANFO.OUT, which holds values from 0.5 to 4, "
     "where the script's range is 1 to 4; run zanfo again"},
    {"Ydata,Yfit\nINF,NAN\nNAN,NAN\n", false,
     "stale or incomplete comparison file ZANFO.OUT: it holds no value that is a number; run "
     "zanfo again"},
    // Its writing was cut short.
    {"Ydata,Yfit\n1,1.25\n2.5,2.2", true,
     "incomplete comparison file ZANFO.OUT: it ends in the middle of a line; the run that wrote "
     "it did not finish it"},
    {"Ydata,Yfit\n1,1.25\n2.5,2.25\n4,3.75\n", true, nullptr},
    {"Ydata,Yfit\n1,1.25\n2.5,2.25\n4,3.75\n\x1a", false, nullptr},
};

TEST(PlotInput, FilesOfDifferentRunsAreNotDrawnTogether) {
    const zanfo::test::temp_dir dir;
    for (const auto& c : mismatch_cases) {
        write_file("ZANFO.PLT", good_script());
        write_file("ZANFO.OUT", c.comparison);
        // Must follow both writes, since each write gives its file a new time.
        make_older(c.comparison_newer ? "ZANFO.PLT" : "ZANFO.OUT");
        const auto result = run_plot({});
        if (c.message == nullptr) {
            EXPECT_EQ(result.status, 0) << c.comparison << result.err;
            // Removed so that a later case that must fail doesn't find this picture and take it
            // for its own.
            std::filesystem::remove("ZANFO.SVG");
            continue;
        }
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(result.err, std::string("zanfo-plot: ") + c.message + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(std::filesystem::exists("ZANFO.SVG")) << c.message;
    }

    // A range that no value reached keeps its start, 1E+030: values beyond it agree.
    write_file("ZANFO.PLT", zanfo::plot_text({"HUGE.DAT", 2, 0, 1, 1e30, 5e30, 0}));
    // The lowest value is 2E+030 and the script starts at 1E+030; compared strictly, the two files
    // would seem to come from different runs.
    write_file("ZANFO.OUT", "Ydata,Yfit\n2E+030,3.5E+030\n5E+030,3.5E+030\n");
    const auto result = run_plot({});
    EXPECT_EQ(result.status, 0) << result.err;
}

// What a user meets: a run that stops after ZANFO.OUT (here on a singular
// data set) leaves the script of the run before it.
TEST(PlotInput, ScriptOfAnEarlierRunIsStale) {
    // The first run leaves both files. The second, whose Y is 5 throughout, replaces only
    // ZANFO.OUT before it stops with status 1, so the script still describes line.dat.
    const zanfo::test::temp_dir dir;
    zanfo::test::fit_scattered_line("line.dat", 12);
    make_older("ZANFO.PLT"); // as a script of an earlier day is
    const std::vector<std::string> script = lines_of(read_file("ZANFO.PLT"));
    write_file("flat.dat", "5 1\n5 2\n5 3\n5 4\n");
    const auto fit = zanfo::test::run_in_process({"flat.dat", "2", "0"});
    ASSERT_EQ(fit.status, 1) << fit.console;
    const auto result = run_plot({});
    EXPECT_EQ(result.status, 1);
    const std::string range = script[26];
    EXPECT_EQ(result.err, "zanfo-plot: stale plot script ZANFO.PLT: it is older than ZANFO.OUT, "
                          "which holds values from 5 to 5, where the script's range is " +
                              range.substr(0, range.find(' ')) + " to " +
                              range.substr(range.find(' ') + 1) + "; run zanfo again\n");
    EXPECT_FALSE(std::filesystem::exists("ZANFO.SVG"));
}

// A damaged script whose range is far narrower than its magnitude.
TEST(PlotInput, NarrowRangeFarFromZeroIsDrawn) {
    // Near 1E16 neighbouring doubles lie 2 apart, so no double lies between low and high. A loop
    // that adds a smaller step would stay where it is and never end.
    const zanfo::test::temp_dir dir;
    const std::string low = "10000000000000000", high = "10000000000000002";
    write_file("ZANFO.PLT", script_with({{27, low + ' ' + high},
                                         {29, low + ' ' + high},
                                         {44, low + ' ' + low},
                                         {45, high + ' ' + high}}));
    write_file("ZANFO.OUT", "Ydata,Yfit\n" + low + ',' + high + '\n' + high + ',' + low + '\n');
    // Run as a program of its own with a time limit, so that an endless loop fails this test
    // instead of hanging the whole suite.
    const auto result = zanfo::test::run_program({ZANFO_PLOT_BINARY}, {}, 60);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote ZANFO.SVG: 2 points, each marked\n");
}

// A constant Y whose fitted values differ from it only by rounding: the run
// completes, and its script's range has no width in six digits. The axes
// reach a little beyond the value on either side, with the value in the
// middle.
TEST(PlotInput, RangeOfNoWidthIsDrawnAroundItsValue) {
    const zanfo::test::temp_dir dir;
    write_file("flat.dat", "4.1 1\n4.1 2.5\n4.1 3\n4.1 4.7\n4.1 5\n4.1 6.1\n");
    const auto fit = zanfo::test::run_in_process({"flat.dat", "2", "1"});
    ASSERT_EQ(fit.status, 0) << fit.console;
    // The rest of the test means something only if the range really has no width in the script, so
    // this is checked first.
    ASSERT_EQ(lines_of(read_file("ZANFO.PLT"))[26], "4.1 4.1");
    const auto result = run_plot({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote ZANFO.SVG: 6 points, each marked\n");
    const auto run = zanfo::test::read_run();
    // The upper bound on the width keeps the axis close around the value: a fixed margin of 1, for
    // example, would pass the other checks but flatten the data.
    for (const auto& axis : {run.layout.across, run.layout.up}) {
        EXPECT_LT(axis.low, 4.1);
        EXPECT_GT(axis.high, 4.1);
        EXPECT_NEAR(axis.high - 4.1, 4.1 - axis.low, 1e-12);
        EXPECT_LT(axis.high - axis.low, 1e-3);
    }
    EXPECT_NEAR(run.layout.x_of(4.1), zanfo::plot::plot_left + zanfo::plot::plot_width / 2, 1e-6);

    // Of a range at 0 as well.
    write_file("ZANFO.PLT", script_with({{27, "0 0"}, {29, "0 0"}, {44, "0 0"}, {45, "0 0"}}));
    // At 0 a margin taken as a share of the value would itself be 0, so this case needs more than
    // the one at 4.1.
    write_file("ZANFO.OUT", "Ydata,Yfit\n0,0\n0,0\n");
    const auto zero = run_plot({});
    EXPECT_EQ(zero.status, 0) << zero.err;
}

// The picture goes through a file that this run created, under a name no one
// could know beforehand; a link planted at the old fixed name, or at the
// picture's own, never carries the picture to its target.
TEST(PlotInput, PictureIsWrittenThroughAFileOfItsOwn) {
    namespace fs = std::filesystem;
    const zanfo::test::temp_dir dir;
    write_file("ZANFO.PLT", good_script());
    write_file("ZANFO.OUT", good_comparison);
    write_file("victim", "precious");
    fs::create_symlink("victim", "ZANFO.SVG.part");
    auto result = run_plot({});
    // The planted link ends in ".part" without the hyphen that temporary_files looks for, so it
    // doesn't count there and must still be in place after the run.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file("victim"), "precious");
    EXPECT_TRUE(fs::is_symlink("ZANFO.SVG.part"));
    // A search backwards from position 0 can match only at the very start, so this checks that the
    // file begins with the XML declaration.
    EXPECT_EQ(read_file("ZANFO.SVG").rfind("<?xml", 0), 0u);
    EXPECT_EQ(zanfo::test::temporary_files(), 0u);

    // A link in the picture's place is replaced, not followed.
    fs::remove("ZANFO.SVG");
    // Opening ZANFO.SVG for writing would follow this link and overwrite victim; the picture has
    // to take over the name itself, which leaves a plain file where the link was.
    fs::create_symlink("victim", "ZANFO.SVG");
    result = run_plot({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file("victim"), "precious");
    EXPECT_FALSE(fs::is_symlink("ZANFO.SVG"));
    EXPECT_EQ(zanfo::test::temporary_files(), 0u);
}

} // namespace
