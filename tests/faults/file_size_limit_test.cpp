// The real program under a file-size limit (ulimit -f), with SIGXFSZ at its
// default action as a shell leaves it: a write past the limit must fail the
// run with "can't write file NAME" and the system's reason, as a full disk
// does, and not end the process by the signal with the temporary file left.
// Limits at no bytes, in the middle of each file and just short of it, on
// one thread and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

using zanfo::test::file_set;
using zanfo::test::result_files;
using zanfo::test::write_file;

zanfo::test::program_result run_limited(const std::vector<std::string>& args,
                                        std::optional<rlim_t> limit, unsigned threads) {
    std::vector<std::string> argv{zanfo::test::zanfo_binary};
    argv.insert(argv.end(), args.begin(), args.end());
    zanfo::test::child_setup setup;
    setup.file_size = limit;
    return zanfo::test::run_program(argv, {"ZANFO_THREADS=" + std::to_string(threads)}, 60, setup);
}

file_set earlier(const std::string& data_name, const std::string& data) {
    file_set files{{data_name, data}};
    for (const char* f : result_files) files[f] = std::string("earlier ") + f + "\n";
    return files;
}

void check_limits(const std::string& data_name, const std::string& data,
                  const std::vector<std::string>& args) {
    const file_set before = earlier(data_name, data);
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        zanfo::test::temp_dir dir;
        zanfo::test::lay_out(before);
        const auto clean = run_limited(args, std::nullopt, threads);
        ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
        const file_set complete = zanfo::test::files_here();
        std::set<rlim_t> limits{0};
        for (const char* f : result_files) {
            const rlim_t size = complete.at(f).size();
            limits.insert({size / 2, size - 1, size});
        }
        for (const rlim_t limit : limits) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            zanfo::test::lay_out(before);
            const auto run = run_limited(args, limit, threads);
            // The first file, in the order of writing, that the limit cuts.
            const auto cut =
                std::find_if(std::begin(result_files), std::end(result_files),
                             [&](const char* f) { return complete.at(f).size() > limit; });
            if (cut == std::end(result_files)) {
                EXPECT_EQ(run.status, 0) << run.out << run.err;
                EXPECT_EQ(run.out, clean.out);
                EXPECT_EQ(zanfo::test::files_here(), complete);
                continue;
            }
            const std::string name = *cut;
            ASSERT_EQ(run.status, 1) << "ended by a signal? " << run.out << run.err;
            const std::string message = zanfo::test::failure("can't write file " + name);
            EXPECT_TRUE(run.out.ends_with(message)) << run.out;
            EXPECT_TRUE(clean.out.starts_with(run.out.substr(0, run.out.size() - message.size())))
                << run.out;
            EXPECT_EQ(run.err, "zanfo: " + name + ": " + std::strerror(EFBIG) + "\n");
            // Those before it complete, it and the later ones as they were,
            // and no temporary file.
            file_set expected = before;
            for (const char* f : result_files) {
                if (f == name) break;
                expected[f] = complete.at(f);
            }
            EXPECT_EQ(zanfo::test::files_here(), expected);
        }
    }
}

TEST(FileSizeLimit, FailsTheWriteNotTheRun) {
    // The example's files are small and ZANFO.PLT the largest; the long
    // comparison of the generated data is written in many pieces.
    const std::string calibration = zanfo::test::read_file(std::string(ZANFO_CASES_DIR) +
                                                           "/calibration_example/calibration.dat");
    check_limits("calibration.dat", calibration, {"calibration.dat", "2", "2"});
    std::string data;
    for (int i = 0; i < 30000; ++i)
        data += std::to_string(0.37 * i + (i % 7) * 0.01) + " " + std::to_string(i * 0.001) + "\n";
    check_limits("long.dat", data, {"long.dat", "2", "3"});
}

} // namespace
