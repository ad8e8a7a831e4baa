// Golden runs: each folder under cases/ holds the arguments of one run
// ("args", one per line), its input files, the expected console text
// ("console") and exit status ("status"), and every result file the run must
// leave. A result file missing from the folder must not be created. What the
// run says on standard error is in "errors"; without one it says nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/thread_count.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::read_file;
using zanfo::test::result_files;

bool is_expectation(const std::string& name) {
    if (name == "args" || name == "console" || name == "status" || name == "errors") return true;
    for (const char* f : result_files)
        if (name == f) return true;
    return false;
}

std::vector<std::string> args_of(const fs::path& file) {
    std::vector<std::string> args;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
}

// In process with options.threads 0 (ZANFO_THREADS or every CPU) unless
// told otherwise.
void check_case(const fs::path& folder, bool real_binary, const zanfo::fit_options& options = {}) {
    SCOPED_TRACE(folder.filename().string() + (real_binary ? " (binary)" : " (in process)") + ", " +
                 std::to_string(options.threads) + " threads, pieces of " +
                 std::to_string(options.piece_size));
    zanfo::test::temp_dir dir;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!is_expectation(entry.path().filename().string()))
            fs::copy(entry.path(), dir.path() / entry.path().filename(),
                     fs::copy_options::recursive);
    const auto args = args_of(folder / "args");
    const auto result =
        real_binary ? zanfo::test::run_binary(args) : zanfo::test::run_in_process(args, options);
    EXPECT_EQ(result.console, read_file(folder / "console"));
    EXPECT_EQ(result.status, std::stoi(read_file(folder / "status")));
    EXPECT_EQ(result.errors, fs::exists(folder / "errors") ? read_file(folder / "errors") : "");
    for (const char* f : result_files) {
        if (fs::exists(folder / f))
            EXPECT_EQ(fs::exists(f) ? read_file(f) : "(missing)", read_file(folder / f)) << f;
        else
            EXPECT_FALSE(fs::exists(f)) << f << " must not be created";
    }
}

std::vector<fs::path> case_folders() {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(ZANFO_CASES_DIR))
        if (entry.is_directory()) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

TEST(Golden, InProcess) {
    const auto folders = case_folders();
    ASSERT_FALSE(folders.empty());
    for (const auto& folder : folders) check_case(folder, false);
}

TEST(Golden, RealBinary) {
    for (const auto& folder : case_folders()) check_case(folder, true);
}

// Every thread count gives the same bytes, with pieces of a few bytes (most
// lines straddle pieces, CR LF pairs are split) up to the default.
TEST(ParallelGolden, AnyThreadCountAndPieceSize) {
    for (const auto& folder : case_folders())
        for (const unsigned threads : {1u, 2u, 3u, 8u, zanfo::available_cpus()})
            for (const std::size_t piece_size : {std::size_t{1}, std::size_t{3}, std::size_t{17},
                                                 std::size_t{200}, std::size_t{0}})
                check_case(folder, false, {threads, piece_size});
}

} // namespace
