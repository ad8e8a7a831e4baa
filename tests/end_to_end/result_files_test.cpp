// Result files that cannot be created or written, singular data sets and
// exact fits, seen as whole runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/file_size_limit.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::failure;
using zanfo::test::read_file;
using zanfo::test::run_in_process;
using zanfo::test::write_file;

// Each row is Y, then X: five points scattered closely around Y=1+2*X. They miss the line
// slightly, so the fit keeps a real error, and a run of order 1 gets through to the last result
// file.
const std::string line_data = "3.1 1\n4.9 2\n7.2 3\n8.8 4\n11.1 5\n";

// Gives what follows the first occurrence of the marker. A missing marker yields "(no ...)"
// instead of a position computed from npos, so the caller's comparison fails with a readable text.
std::string tail_after(const std::string& text, const std::string& marker) {
    const auto at = text.find(marker);
    return at == std::string::npos ? "(no " + marker + ")" : text.substr(at + marker.size());
}

// Blocks one result file at a time and pins where the run stops. Each file is announced on the
// console before it is created, so the failure text must directly follow that file's own
// announcement.
TEST(ResultFiles, CannotBeCreated) {
    const std::string out_line = "see file ZANFO.OUT for comparison of fit with data\n";
    const std::string cod_line = "see file ZANFO.COD for source code\n";
    const std::string plt_line = "to plot results enter VESKO ZANFO.PLT\n";
    for (const char* file : zanfo::test::result_files) {
        SCOPED_TRACE(file);
        zanfo::test::temp_dir dir;
        write_file("data.txt", line_data);
        fs::create_directory(file); // even root cannot open a directory for writing
        const auto result = run_in_process({"data.txt", "2", "1"});
        EXPECT_EQ(result.status, 1);
        const std::string message = failure(std::string("can't create file ") + file);
        EXPECT_EQ(result.console.substr(result.console.size() - message.size()), message);
        // The name is a const char*, so it is wrapped in std::string to compare characters, not
        // addresses.
        const std::string announcement = std::string(file) == "ZANFO.OUT"   ? out_line
                                         : std::string(file) == "ZANFO.COD" ? cod_line
                                                                            : plt_line;
        // Equality is stricter than a matching end: no announcement of a later file may stand in
        // between.
        EXPECT_EQ(tail_after(result.console, announcement), message);
        // what came before stays complete
        if (std::string(file) != "ZANFO.OUT") {
            const std::string out = read_file("ZANFO.OUT");
            // Six newlines are the heading Ydata,Yfit and one row for each of the five points in
            // line_data.
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6);
        }
        if (std::string(file) == "ZANFO.PLT") {
            EXPECT_TRUE(fs::exists("ZANFO.COD"));
        }
        if (std::string(file) == "ZANFO.COD") {
            EXPECT_FALSE(fs::exists("ZANFO.PLT"));
        }
    }
}

// Each file is written with one call, so a file size limit just below the
// size of one file fails that file and lets the smaller ones before it pass.
TEST(ResultFiles, FailedWritesAreReported) {
    std::vector<std::string> complete;
    {
        zanfo::test::temp_dir dir;
        write_file("data.txt", line_data);
        ASSERT_EQ(run_in_process({"data.txt", "2", "1"}).status, 0);
        for (const char* file : zanfo::test::result_files) complete.push_back(read_file(file));
    }
    // The limit needs strictly growing sizes. With complete[f].size() - 1 bytes allowed, file f is
    // one byte too long, while the files before it just fit. With equal sizes the earlier file
    // would fail first.
    ASSERT_LT(complete[0].size(), complete[1].size());
    ASSERT_LT(complete[1].size(), complete[2].size());
    const auto& files = zanfo::test::result_files;
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(files[f]);
        zanfo::test::temp_dir dir;
        write_file("data.txt", line_data);
        for (const char* file : files) write_file(file, "earlier\n");
        zanfo::test::run_result result;
        {
            // The run happens in this process, so the limit would also bind the test itself; the
            // inner block ends it before the checks. The result is declared outside to outlive
            // that block.
            const zanfo::test::file_size_limit limit(complete[f].size() - 1);
            result = run_in_process({"data.txt", "2", "1"});
        }
        EXPECT_EQ(result.status, 1);
        const std::string message = failure(std::string("can't write file ") + files[f]);
        EXPECT_TRUE(result.console.ends_with(message)) << result.console;
        // The files before it are in place, complete; it and the ones after are the earlier ones.
        for (std::size_t g = 0; g < 3; ++g)
            EXPECT_EQ(read_file(files[g]), g < f ? complete[g] : "earlier\n") << files[g];
        // The four names are data.txt and the three result files; a fifth would be something the
        // failed write left behind.
        EXPECT_EQ(zanfo::test::file_names().size(), 4U);
    }
}

TEST(ResultFiles, SingularDataSetsLeaveACompleteComparison) {
    struct singular_case {
        const char* name;
        std::string data;
        const char* No;
        std::string out;
    };
    // Both fits reproduce Y exactly, 5 with order 0 and 0 with order 1, yet the run must call the
    // data singular. Order 0 is not the cause by itself: OrderZeroFitsTheMean succeeds with a Y
    // that varies.
    const singular_case cases[] = {
        {"constant Y", "5 1\n5 2\n5 3\n", "0", "Ydata,Yfit\n5,5\n5,5\n5,5\n"},
        {"all Y zero", "0 1\n0 2\n0 3\n", "1", "Ydata,Yfit\n0,0\n0,0\n0,0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zanfo::test::temp_dir dir;
        write_file("data.txt", c.data);
        const auto result = run_in_process({"data.txt", "2", c.No});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(
            tail_after(result.console, "see file ZANFO.OUT for comparison of fit with data\n"),
            failure("data set is singular"));
        EXPECT_EQ(read_file("ZANFO.OUT"), c.out);
        EXPECT_FALSE(fs::exists("ZANFO.COD"));
        EXPECT_FALSE(fs::exists("ZANFO.PLT"));
    }
}

TEST(ResultFiles, ExactFitAndAsManyPointsAsTerms) {
    struct exact_case {
        const char* name;
        std::string data;
        const char* summary_end;
        const char* errors;
    };
    const exact_case cases[] = {
        // Exact, but with points to spare: the statistics measure the fit.
        {"exact line", "1 0\n3 1\n5 2\n7 3\n", "\nerror: rms=0, bias=0, F-value=0\n", ""},
        // N - terms is 0, so the F-value is 0 whatever the rounding left in
        // rms, and the statistics measure nothing: said so.
        {"points equal terms", "2 1\n-4 3\n", ", F-value=0\n",
         "zanfo: the fit has as many terms as points (2), so it passes through every point and "
         "its rms error, bias and F-value measure nothing; give more points or a lower order\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zanfo::test::temp_dir dir;
        write_file("data.txt", c.data);
        const auto result = run_in_process({"data.txt", "2", "1"});
        EXPECT_EQ(result.status, 0) << result.console;
        EXPECT_NE(result.console.find(c.summary_end), std::string::npos) << result.console;
        EXPECT_TRUE(result.console.ends_with("to plot results enter VESKO ZANFO.PLT\n"));
        EXPECT_EQ(result.errors, c.errors);
    }
}

// The mean of Y is the whole fit of order 0.
TEST(ResultFiles, OrderZeroFitsTheMean) {
    zanfo::test::temp_dir dir;
    // The mean is (1+2+6)/3=3, so each row of the comparison shows 3; the X values 9, 8 and 7 play
    // no part.
    write_file("data.txt", "1 9\n2 8\n6 7\n");
    const auto result = run_in_process({"data.txt", "2", "0"});
    EXPECT_EQ(result.status, 0) << result.console;
    EXPECT_EQ(read_file("ZANFO.OUT"), "Ydata,Yfit\n1,3\n2,3\n6,3\n");
    EXPECT_NE(read_file("ZANFO.COD").find("\n  y=3;\n"), std::string::npos);
}

} // namespace
