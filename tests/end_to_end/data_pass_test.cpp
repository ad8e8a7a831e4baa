// The first pass over the data as a whole run sees it: counts, comments, the
// end mark, scan errors with their echo, and too few points.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

using zanfo::test::failure;

// One failing run: every row is expected to end with status 1, so a row for a run that succeeds
// does not fit this table.
struct pass_case {
    const char* name;
    std::string data;
    const char* Nc;
    const char* No;
    std::string console; // after "reading data file"
};
// The line that holds the end mark is counted, but a Ctrl-Z or a leading NUL is not: "$" first
// gives 1 line, while "1 2" followed by Ctrl-Z gives 1 and not 2. Two literals are split because a
// digit follows the escape: "\x1a3" would take the 3 as a further hex digit, and "\03" is a single
// octal escape. The CR LF row uses order 2, whose three terms exceed its two points.
const pass_case pass_cases[] = {
    {"end mark first", "$\n1 2\n3 4\n", "2", "1",
     "1 lines 0 points\n" + failure("insufficient data: points<terms")},
    {"end mark with text", "1 2\n$ the rest is not read\nnot a number\n", "2", "1",
     "2 lines 1 points\n" + failure("insufficient data: points<terms")},
    {"comments count as lines", "* one\n* two\n1 2\n* three\n", "2", "1",
     "4 lines 1 points\n" + failure("insufficient data: points<terms")},
    {"bad line after two comments", "* one\n*two\nfoo 1\n1 2\n", "2", "1",
     "foo 1\n" + failure("scan error on line 3")},
    {"empty line", "1 1\n\n2 2\n", "2", "1", "\n" + failure("scan error on line 2")},
    {"blank line", "1 1\n   \n2 2\n", "2", "1", "   \n" + failure("scan error on line 2")},
    {"comment after a blank", "1 1\n *x\n", "2", "1", " *x\n" + failure("scan error on line 2")},
    {"tab then comma", "1\t,2\n", "2", "1", "1\t,2\n" + failure("scan error on line 1")},
    {"dash for a missing value", "1 - 2 3\n", "3", "1",
     "1 - 2 3\n" + failure("scan error on line 1")},
    {"word among the needed numbers", "1 2 x 3\n", "4", "1",
     "1 2 x 3\n" + failure("scan error on line 1")},
    {"too few numbers", "1 2\n", "3", "1", "1 2\n" + failure("scan error on line 1")},
    {"overflowing value", "1 2\n1e400 3\n", "2", "1",
     "1e400 3\n" + failure("scan error on line 2")},
    {"CR LF lines", "1 2\r\n* c\r\n3 4\r\n", "2", "2",
     "3 lines 2 points\n" + failure("insufficient data: points<terms")},
    {"Ctrl-Z ends the data",
     "1 2\n\x1a"
     "3 4\n5 6\n",
     "2", "1", "1 lines 1 points\n" + failure("insufficient data: points<terms")},
    {"NUL first ends the data",
     std::string("1 2\n\0"
                 "3 4\n",
                 9),
     "2", "1", "1 lines 1 points\n" + failure("insufficient data: points<terms")},
    {"echo of a long line is cut", std::string(130, 'q') + "\n", "2", "1",
     std::string(126, 'q') + "\n" + failure("scan error on line 1")},
    {"all X zero is singular", "1 0\n2 0\n3 0\n", "2", "1",
     "3 lines 3 points\n" + failure("linear equations solver failed")},
};

TEST(DataPass, CountsAndFailures) {
    for (const auto& c : pass_cases) {
        zanfo::test::temp_dir dir;
        zanfo::test::write_file("data.txt", c.data);
        const auto result = zanfo::test::run_in_process({"data.txt", c.Nc, c.No});
        // The console shows the file name in capitals. The prefix ends before the number of terms,
        // so that number is not checked here.
        const std::string start = std::string(zanfo::test::banner) +
                                  "file=DATA.TXT, columns=" + c.Nc + ", order=" + c.No + ", terms=";
        ASSERT_EQ(result.console.rfind(start, 0), 0u) << c.name << '\n' << result.console;
        // Everything after this line is compared; the 18 below is its length, newline included,
        // and must change with the text.
        const auto body = result.console.find("reading data file\n");
        ASSERT_NE(body, std::string::npos) << c.name;
        // Equality up to the end of the output, so anything printed after the failure text fails
        // the row.
        EXPECT_EQ(result.console.substr(body + 18), c.console) << c.name;
        EXPECT_EQ(result.status, 1) << c.name;
        for (const char* file : zanfo::test::result_files)
            EXPECT_FALSE(std::filesystem::exists(file)) << c.name << ' ' << file;
        // A run only reads its data file, so the bytes must be the same afterwards.
        EXPECT_EQ(zanfo::test::read_file("data.txt"), c.data) << c.name;
    }
}

// A failing run before the comparison file leaves earlier results alone.
TEST(DataPass, EarlierResultsStayWhenTheRunFailsEarly) {
    zanfo::test::temp_dir dir;
    // The second line does not scan, so the run ends in the first pass, before it has anything to
    // write in the result files.
    zanfo::test::write_file("data.txt", "1 2\nbad\n");
    for (const char* file : zanfo::test::result_files)
        zanfo::test::write_file(file, std::string("earlier ") + file);
    const auto result = zanfo::test::run_in_process({"data.txt", "2", "1"});
    EXPECT_EQ(result.status, 1);
    for (const char* file : zanfo::test::result_files)
        EXPECT_EQ(zanfo::test::read_file(file), std::string("earlier ") + file);
}

// More lines than a 16-bit counter holds are counted right.
TEST(DataPass, WideCounters) {
    zanfo::test::temp_dir dir;
    std::string data;
    // With the data line this makes 70001 lines. A counter of 16 bits would wrap at 65536 and show
    // 4465.
    for (int i = 0; i < 70000; ++i) data += "* comment\n";
    data += "1 2\n";
    zanfo::test::write_file("data.txt", data);
    const auto result = zanfo::test::run_in_process({"data.txt", "2", "1"});
    // One point is too few for the fit, but the counts are printed before that failure. The
    // newlines on both sides make the match a whole line, so a longer number ending in 70001 does
    // not pass.
    EXPECT_NE(result.console.find("\n70001 lines 1 points\n"), std::string::npos) << result.console;
}

} // namespace
