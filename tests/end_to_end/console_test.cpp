// The console report is part of the result: a run whose report could not be
// written fails, with the reason on standard error, and leaves its result
// files as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::read_file;
using zanfo::test::write_file;

const std::string line_data = "3.1 1\n4.9 2\n7.2 3\n8.8 4\n11.1 5\n";

struct console_case {
    const char* name;
    std::vector<std::string> args;
    bool results; // the run gets as far as its result files
};
const console_case console_cases[] = {
    {"a run that succeeds", {"data.txt", "2", "1"}, true},
    {"a run that fails", {"data.txt", "9", "1"}, false},
    {"the usage text", {"data.txt"}, false},
};

TEST(Console, FullDeviceFailsTheRun) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const auto& c : console_cases) {
        SCOPED_TRACE(c.name);
        const zanfo::test::temp_dir dir;
        write_file("data.txt", line_data);
        std::string command = zanfo::test::zanfo_binary;
        for (const auto& a : c.args) command += " " + a;
        command += " > /dev/full 2> errors.txt";
        const int wstatus = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 1);
        // First, before the reason of a failure that the lost report held.
        EXPECT_EQ(read_file("errors.txt")
                      .rfind("zanfo: can't write to standard output: No space left on device\n", 0),
                  0u)
            << read_file("errors.txt");
        // The files were complete; only the report was lost.
        EXPECT_EQ(fs::exists("ZANFO.PLT"), c.results);
        if (c.results) {
            EXPECT_EQ(read_file("ZANFO.OUT").rfind("Ydata,Yfit\n3.1,", 0), 0u);
        }
    }
}

TEST(Console, FailedStreamFailsTheRunInProcess) {
    for (const auto& c : console_cases) {
        SCOPED_TRACE(c.name);
        const zanfo::test::temp_dir dir;
        write_file("data.txt", line_data);
        std::vector<std::string> words{"zanfo"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        std::ostringstream console;
        console.setstate(std::ios::badbit);
        std::ostringstream errors;
        EXPECT_EQ(zanfo::run(argv, console, errors), 1);
        EXPECT_EQ(errors.str().rfind("zanfo: can't write to standard output", 0), 0u)
            << errors.str();
    }
}

} // namespace
