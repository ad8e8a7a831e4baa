// A data file that changes while a run reads it: appended to during the
// first pass or between the passes, or rewritten in place. The fit would be
// made of one reading and ZANFO.OUT of another, so the run ends with its
// own message and leaves no result file. The run is held at a system call on the file while the
// test changes it, so each case happens the same way every time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"
#include "support/traced_run.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::data_file_call;
using zanfo::test::file_change;

const std::string data = "1 2\n2 3.1\n3 3.9\n";
const std::string changed_end =
    "\ndata file changed during the run\nAbnormal program termination\n";

struct change_case {
    const char* name;
    data_file_call call;
    std::string text;
    file_change how;
    const char* counts; // the counts line of pass 1
    const char* reason;
};
const change_case change_cases[] = {
    {"appended between the passes", data_file_call::second_pass, "4 5\n", file_change::append,
     "3 lines 3 points\n",
     "zanfo: the data file changed while the run read it: its size went from 16 to 20 bytes, "
     "and the second reading met 4 points where the first met 3"},
    {"appended during the first pass", data_file_call::first_read, "4 5\n", file_change::append,
     "4 lines 4 points\n",
     "zanfo: the data file changed while the run read it: its size went from 16 to 20 bytes;"},
    {"rewritten in place between the passes", data_file_call::second_pass, "5",
     file_change::overwrite, "3 lines 3 points\n",
     "zanfo: the data file changed while the run read it: it was written to (its modification "
     "time moved);"},
};

// The stamp of a rewrite within the same clock tick as the file's creation
// could stay the same; a creation long ago makes every rewrite show.
void age(const char* path) {
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path, long_ago, 0), 0);
}

TEST(ChangingData, RunEndsWhenTheFileChanges) {
    for (const auto& c : change_cases) {
        SCOPED_TRACE(c.name);
        zanfo::test::temp_dir dir;
        zanfo::test::write_file("data.txt", data);
        age("data.txt");
        const auto traced = zanfo::test::run_binary_changing_data(
            {"data.txt", "2", "1"}, "data.txt", c.call, c.text, c.how);
        if (!traced.traced) GTEST_SKIP() << "this system does not let a test trace its child";
        ASSERT_TRUE(traced.held) << "the run never made the call on its data file";
        const std::string& out = traced.run.out;
        EXPECT_EQ(traced.run.status, 1) << out;
        EXPECT_NE(out.find("reading data file\n" + std::string(c.counts) +
                           "see file ZANFO.OUT for comparison of fit with data\n" + changed_end),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.size() - out.rfind(changed_end), changed_end.size()) << out;
        EXPECT_EQ(traced.run.err.rfind(c.reason, 0), 0u) << traced.run.err;
        for (const char* file : {"ZANFO.OUT", "ZANFO.COD", "ZANFO.PLT"})
            EXPECT_FALSE(fs::exists(file)) << file;
    }
}

// Held at the same call without a change, the run is the plain run.
TEST(ChangingData, HeldRunWithoutAChangeIsUnaffected) {
    zanfo::test::temp_dir dir;
    zanfo::test::write_file("data.txt", data);
    const auto plain = zanfo::test::run_binary({"data.txt", "2", "1"});
    const std::string plain_out = zanfo::test::read_file("ZANFO.OUT");
    for (const data_file_call call : {data_file_call::first_read, data_file_call::second_pass}) {
        const auto traced =
            zanfo::test::run_binary_changing_data({"data.txt", "2", "1"}, "data.txt", call, "");
        if (!traced.traced) GTEST_SKIP() << "this system does not let a test trace its child";
        EXPECT_TRUE(traced.held);
        EXPECT_EQ(traced.run.status, 0);
        EXPECT_EQ(traced.run.out, plain.console);
        EXPECT_EQ(traced.run.err, "");
        EXPECT_EQ(zanfo::test::read_file("ZANFO.OUT"), plain_out);
    }
}

// A file of many pieces, so that several threads read it at once: lines of
// one width, so that an edit in place keeps every line where it was.
std::string long_data(int lines) {
    std::string text;
    char line[32];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "%8d %8d\n", i % 1000, i % 997);
        text += line;
    }
    return text;
}

// Whatever the change makes the second reading meet (a line that does not
// scan, a fitted value that overflows, pieces past a new end), the run says
// that the file changed, on one thread and on several.
TEST(ChangingData, ChangeIsSaidAsSuchOnEveryThreadCount) {
    const std::string lines = long_data(150000); // 2.7 MB: 11 pieces
    struct edit_case {
        const char* name;
        std::string text;
        file_change how;
        const char* No;
    };
    const edit_case edits[] = {
        {"a line that no longer scans, same size", "       x        0\n", file_change::overwrite,
         "2"},
        {"a fit that overflows, and a line appended",
         "   1e300    1e300\n" + lines.substr(18) + "       1        2\n", file_change::overwrite,
         "2"},
        {"the file cut to its first lines", lines.substr(0, 18 * 50), file_change::truncate, "1"},
    };
    for (const auto& e : edits)
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(e.name) + ", " + threads + " threads");
            zanfo::test::temp_dir dir;
            zanfo::test::write_file("data.txt", lines);
            age("data.txt");
            ::setenv("ZANFO_THREADS", threads, 1);
            const auto traced = zanfo::test::run_binary_changing_data(
                {"data.txt", "2", e.No}, "data.txt", data_file_call::second_pass, e.text, e.how);
            ::unsetenv("ZANFO_THREADS");
            if (!traced.traced) GTEST_SKIP() << "this system does not let a test trace its child";
            ASSERT_TRUE(traced.held);
            EXPECT_EQ(traced.run.status, 1);
            const std::string& out = traced.run.out;
            EXPECT_EQ(out.size() - out.rfind(changed_end), changed_end.size()) << out;
            EXPECT_EQ(
                traced.run.err.rfind("zanfo: the data file changed while the run read it: ", 0), 0u)
                << traced.run.err;
            EXPECT_FALSE(fs::exists("ZANFO.OUT"));
        }
}

} // namespace
