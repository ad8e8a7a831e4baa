// The real program under address-space limits (ulimit -v) from too little
// to load it up to enough for the whole run: whatever the limit, the run
// either does not start (the loader's own message), ends with "can't
// allocate memory" and status 1 after the report of the clean run up to
// there, or is the clean run. Never std::terminate: near total exhaustion
// the C++ run-time has no memory left to throw the failure with, nor an
// emergency pool, which it could not make at start-up either.
//
// Not in the sanitizer builds, whose run-times reserve terabytes of address
// space before main, nor under an emulator, whose own memory the limit
// would bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

using zanfo::test::file_set;
using zanfo::test::result_files;

struct sweep_tally {
    int not_started = 0;
    int out_of_memory = 0;
    int complete = 0;
    rlim_t completed_at = 0;
};

// From `from` bytes up in steps until the first complete run.
sweep_tally sweep(const file_set& before, const std::vector<std::string>& args, unsigned threads,
                  rlim_t from, rlim_t step) {
    std::vector<std::string> argv{zanfo::test::zanfo_binary};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<std::string> env{"ZANFO_THREADS=" + std::to_string(threads)};
    zanfo::test::lay_out(before);
    const auto clean = zanfo::test::run_program(argv, env);
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    const file_set complete = zanfo::test::files_here();
    sweep_tally tally;
    const std::string message = zanfo::test::failure("can't allocate memory");
    for (rlim_t limit = from; limit < rlim_t{1} << 32; limit += step) {
        SCOPED_TRACE("limit " + std::to_string(limit / 1024) + " KiB");
        zanfo::test::lay_out(before);
        zanfo::test::child_setup setup;
        setup.address_space = limit;
        const auto run = zanfo::test::run_program(argv, env, 60, setup);
        if (run.out.empty() && run.status != 0 && run.status != 1) {
            ++tally.not_started; // the loader, before the program
            EXPECT_EQ(zanfo::test::files_here(), before);
            continue;
        }
        if (run.status == 0 && run.out == clean.out && run.err == clean.err &&
            zanfo::test::files_here() == complete) {
            ++tally.complete;
            tally.completed_at = limit;
            break;
        }
        ++tally.out_of_memory;
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(run.out.ends_with(message)) << run.out << run.err;
        EXPECT_TRUE(clean.out.starts_with(run.out.substr(0, run.out.size() - message.size())))
            << run.out;
        // Each result file is the earlier one or complete: none is cut off,
        // and no temporary file stays.
        const file_set now = zanfo::test::files_here();
        EXPECT_EQ(now.size(), before.size());
        for (const auto& [name, bytes] : now)
            EXPECT_TRUE(bytes == before.at(name) ||
                        (complete.contains(name) && bytes == complete.at(name)))
                << name;
        if (::testing::Test::HasFailure()) break;
    }
    return tally;
}

file_set with_earlier_results(const std::string& name, const std::string& data) {
    file_set files{{name, data}};
    for (const char* f : result_files) files[f] = std::string("earlier ") + f + "\n";
    return files;
}

// The smallest limit, in coarse steps, at which the program prints its banner.
rlim_t first_start(const std::string& data_name) {
    constexpr rlim_t coarse = 256 << 10;
    for (rlim_t limit = coarse; limit < rlim_t{1} << 32; limit += coarse) {
        zanfo::test::child_setup setup;
        setup.address_space = limit;
        const auto run = zanfo::test::run_program({zanfo::test::zanfo_binary, data_name, "2", "2"},
                                                  {"ZANFO_THREADS=1"}, 60, setup);
        if (!run.out.empty()) return limit;
    }
    return 0;
}

TEST(MemoryExhaustion, EveryAddressSpaceLimitEndsTheRunCleanly) {
    zanfo::test::temp_dir dir;
    const std::string calibration = zanfo::test::read_file(std::string(ZANFO_CASES_DIR) +
                                                           "/calibration_example/calibration.dat");
    zanfo::test::write_file("calibration.dat", calibration);
    const rlim_t start = first_start("calibration.dat");
    ASSERT_GT(start, rlim_t{256} << 10) << "the program started under every limit";
    // Fine steps through the band where the program has just loaded: there
    // the first allocations of the run fail, and nothing can be allocated
    // at all.
    const sweep_tally small = sweep(with_earlier_results("calibration.dat", calibration),
                                    {"calibration.dat", "2", "2"}, 1, start - (256 << 10), 8 << 10);
    EXPECT_GT(small.not_started, 0) << "the sweep began where the program loads";
    EXPECT_GT(small.out_of_memory, 0);
    EXPECT_EQ(small.complete, 1);
    // Data of several pieces on several threads, from a limit at which the
    // run above could start: allocations of the passes fail too.
    std::string data;
    for (int i = 0; i < 100000; ++i)
        data += std::to_string(0.37 * i + (i % 7) * 0.01) + " " + std::to_string(i * 0.001) + "\n";
    const sweep_tally large = sweep(with_earlier_results("long.dat", data), {"long.dat", "2", "3"},
                                    3, small.completed_at, 128 << 10);
    EXPECT_GT(large.out_of_memory, 0);
    EXPECT_EQ(large.complete, 1);
    std::cout << "calibration: " << small.not_started << " limits too small to load, "
              << small.out_of_memory << " out of memory, complete from "
              << small.completed_at / 1024 << " KiB; on 3 threads " << large.out_of_memory
              << " out of memory, complete from " << large.completed_at / 1024 << " KiB\n";
}

// A run on many threads under the limit that one thread passes: the
// helpers' stacks, their allocators' arenas (128 MiB of address space
// each) and the slots they bring took the room of the run, which then ended
// out of memory at limits from a few MiB to hundreds. A helper now starts
// only where there is room for it and its work, else the pass has fewer
// threads, so every limit one thread passes, 15 threads pass too.
TEST(MemoryExhaustion, ManyThreadsPassWhereOneDoes) {
    zanfo::test::temp_dir dir;
    std::string data;
    for (int i = 0; data.size() < 3000000; ++i) {
        const double x = 0.013 * (i % 97), y = 0.021 * (i % 89), z = 0.017 * (i % 83),
                     w = 0.019 * (i % 79);
        data += std::to_string(1.0 + x * y - z * z + 0.3 * w + 0.001 * (i % 7)) + " " +
                std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " +
                std::to_string(w) + "\n";
    }
    const file_set before = with_earlier_results("wide.dat", data);
    const std::vector<std::string> argv{zanfo::test::zanfo_binary, "wide.dat", "5", "4"};
    const auto run_at = [&](rlim_t limit, unsigned threads) {
        zanfo::test::lay_out(before);
        zanfo::test::child_setup setup;
        setup.address_space = limit;
        return zanfo::test::run_program(argv, {"ZANFO_THREADS=" + std::to_string(threads)}, 60,
                                        setup);
    };
    zanfo::test::lay_out(before);
    const auto clean = zanfo::test::run_program(argv, {"ZANFO_THREADS=1"});
    ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
    const file_set complete = zanfo::test::files_here();
    const auto is_complete = [&](const zanfo::test::program_result& run) {
        return run.status == 0 && run.out == clean.out && run.err == clean.err &&
               zanfo::test::files_here() == complete;
    };
    constexpr rlim_t MiB = rlim_t{1} << 20;
    rlim_t one = 0; // the first limit, in steps of 1 MiB, that one thread passes
    for (rlim_t limit = 2 * MiB; limit <= 256 * MiB && one == 0; limit += MiB)
        if (is_complete(run_at(limit, 1))) one = limit;
    ASSERT_GT(one, 0u) << "one thread passed under no limit up to 256 MiB";
    std::vector<rlim_t> limits;
    for (rlim_t limit = one; limit <= one + 40 * MiB; limit += 2 * MiB) limits.push_back(limit);
    for (rlim_t limit = 100 * MiB; limit <= 900 * MiB; limit += 100 * MiB) limits.push_back(limit);
    for (const rlim_t limit : limits) {
        const auto run = run_at(limit, 15);
        EXPECT_TRUE(is_complete(run))
            << "limit " << limit / MiB << " MiB, one thread from " << one / MiB << " MiB\n"
            << run.out << run.err;
    }
}

} // namespace
