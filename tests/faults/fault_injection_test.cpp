// Whole runs of the real binary in which one call of open, read, write,
// close or rename fails, for every such call a clean run makes, with each
// way a system can fail it. Every run must end in one of two ways: as the
// clean run did, byte for byte (an interrupted call or a short count is
// retried and never shows), or with status 1, the framed message of the
// failure, and the system's reason in one line on standard error. The data
// file never changes, and every result file is either the one an earlier run
// left or the complete new one: never a part, and no temporary file stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::file_set;
using zanfo::test::files_here;
using zanfo::test::lay_out;
using zanfo::test::read_file;
using zanfo::test::write_file;

using zanfo::test::result_files;
const char* const calls[] = {"open", "read", "write", "close", "rename"};

struct fault_kind {
    const char* name;
    int error; // 0 for a short count
};
const fault_kind kinds[] = {{"eio", EIO}, {"enospc", ENOSPC}, {"eintr", EINTR}, {"short", 0}};

bool is_result_file(const std::string& name) {
    return std::find(std::begin(result_files), std::end(result_files), name) !=
           std::end(result_files);
}

struct shim_run {
    zanfo::test::program_result result;
    file_set files;
    std::map<std::string, long> counts; // and "injected"
};

shim_run run_with_shim(const std::vector<std::string>& args, std::vector<std::string> env) {
    const std::string report =
        (fs::temp_directory_path() / "zanfo-fault-report").string() + std::to_string(::getpid());
    env.push_back(std::string("LD_PRELOAD=") + ZANFO_FAULT_SHIM);
    env.push_back("ZANFO_FAULT_REPORT=" + report);
    // A sanitised binary otherwise insists on its runtime coming first.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    std::vector<std::string> argv{zanfo::test::zanfo_binary};
    argv.insert(argv.end(), args.begin(), args.end());
    shim_run run;
    run.result = zanfo::test::run_program(argv, env, 60);
    run.files = files_here();
    std::ifstream in(report);
    std::string name;
    long count = 0;
    while (in >> name >> count) run.counts[name] = count;
    fs::remove(report);
    return run;
}

struct tally {
    long injected = 0;
    long identical = 0;
    long failed = 0;
};

bool is_clean_failure(const shim_run& run, const shim_run& clean, const file_set& before, int error,
                      std::string& why) {
    const std::string& out = run.result.out;
    const std::string tail = "\nAbnormal program termination\n";
    if (run.result.status != 1 || !out.ends_with(tail)) {
        why = "neither the clean result nor a failure";
        return false;
    }
    // What came before the block is the clean run's report up to the failure.
    const std::size_t block = out.rfind('\n', out.size() - tail.size() - 1);
    const std::string message = out.substr(block + 1, out.size() - tail.size() - block - 1);
    if (block == std::string::npos || !clean.result.out.starts_with(out.substr(0, block))) {
        why = "report before the failure differs";
        return false;
    }
    bool known = message == "can't open data file" || message == "can't read data file";
    for (const char* f : result_files)
        known = known || message == std::string("can't create file ") + f ||
                message == std::string("can't write file ") + f;
    if (!known) {
        why = "unexpected message: " + message;
        return false;
    }
    const std::string& err = run.result.err;
    if (!err.starts_with("zanfo: ") || std::count(err.begin(), err.end(), '\n') != 1 ||
        !err.ends_with(std::string(": ") + std::strerror(error) + "\n")) {
        why = "reason on standard error: " + err;
        return false;
    }
    for (const auto& [name, bytes] : run.files) {
        const bool earlier = before.contains(name) && before.at(name) == bytes;
        const bool complete = clean.files.contains(name) && clean.files.at(name) == bytes;
        if (is_result_file(name) ? !(earlier || complete) : !earlier) {
            why = name + " is neither as it was nor complete";
            return false;
        }
    }
    if (run.files.size() != before.size()) {
        why = "files left or lost";
        return false;
    }
    return true;
}

// Every call of every kind for one input; before holds the data and the
// result files of an earlier run.
// On one thread every run makes the same calls in the same order. On
// several, the pieces of the data file are read at once, and a run may read
// fewer of the pieces behind the end of the data than the clean one did:
// a run whose failing call never came must be the clean run.
tally inject_every_fault(const std::vector<std::string>& args, const file_set& before,
                         unsigned threads) {
    const std::string thread_setting = "ZANFO_THREADS=" + std::to_string(threads);
    lay_out(before);
    const shim_run clean = run_with_shim(args, {thread_setting});
    EXPECT_FALSE(clean.result.timed_out);
    // A run that never started would pass every check below.
    EXPECT_GT(clean.counts.contains("open") ? clean.counts.at("open") : 0, 0)
        << "the clean run did not start: " << clean.result.err;
    tally t;
    for (const char* call : calls) {
        const long count = clean.counts.contains(call) ? clean.counts.at(call) : 0;
        for (long n = 1; n <= count; ++n) {
            for (const fault_kind& kind : kinds) {
                const bool counted =
                    std::strcmp(call, "read") == 0 || std::strcmp(call, "write") == 0;
                if (kind.error == 0 && !counted) continue;
                SCOPED_TRACE(std::string(call) + " " + std::to_string(n) + " " + kind.name);
                lay_out(before);
                const shim_run run = run_with_shim(
                    args,
                    {std::string("ZANFO_FAULT_CALL=") + call, "ZANFO_FAULT_N=" + std::to_string(n),
                     std::string("ZANFO_FAULT_KIND=") + kind.name, thread_setting});
                const bool injected =
                    (run.counts.contains("injected") ? run.counts.at("injected") : 0) == 1;
                if (threads > 1 && !injected) {
                    EXPECT_EQ(run.result.out, clean.result.out);
                    EXPECT_EQ(run.files, clean.files);
                    continue;
                }
                EXPECT_TRUE(injected);
                ++t.injected;
                const bool identical = run.result.status == clean.result.status &&
                                       run.result.out == clean.result.out &&
                                       run.result.err == clean.result.err &&
                                       run.files == clean.files;
                if (identical) {
                    ++t.identical;
                    continue;
                }
                // An interrupted call and a short count must not show at all.
                EXPECT_NE(kind.error, EINTR) << run.result.out << run.result.err;
                EXPECT_NE(kind.error, 0) << run.result.out << run.result.err;
                std::string why;
                if (kind.error != 0 && kind.error != EINTR &&
                    is_clean_failure(run, clean, before, kind.error, why))
                    ++t.failed;
                else
                    ADD_FAILURE() << why << "\n" << run.result.out << run.result.err;
            }
        }
    }
    return t;
}

file_set earlier_results() {
    file_set files;
    for (const char* f : result_files) files[f] = std::string("earlier ") + f + "\n";
    return files;
}

void report(const char* what, const tally& t) {
    std::cout << what << ": " << t.injected << " faults injected, " << t.identical
              << " runs as without them, " << t.failed << " clean failures\n";
}

std::vector<std::string> args_of(const fs::path& file) {
    std::vector<std::string> args;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
}

TEST(FaultInjection, EveryCallOfEveryGoldenCase) {
    zanfo::test::temp_dir dir;
    tally all;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(ZANFO_CASES_DIR))
        if (entry.is_directory()) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(folder.filename().string());
        file_set before = earlier_results();
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name != "args" && name != "console" && name != "status" && !is_result_file(name))
                before[name] = read_file(entry.path());
        }
        for (const unsigned threads : {1u, 3u}) {
            const tally t = inject_every_fault(args_of(folder / "args"), before, threads);
            all.injected += t.injected;
            all.identical += t.identical;
            all.failed += t.failed;
        }
    }
    report("golden cases", all);
}

// Data larger than one read and a comparison file larger than one write, so
// that faults fall between blocks and in the middle of both passes.
TEST(FaultInjection, EveryCallOfARunOverSeveralBlocks) {
    zanfo::test::temp_dir dir;
    file_set before = earlier_results();
    // Text after the numbers a fit needs is ignored; it makes the blocks fill
    // with fewer lines, so that each run stays short.
    std::string data = "* several blocks\n";
    for (int i = 0; i < 20000; ++i)
        data += std::to_string(0.37 * i + (i % 7) * 0.01) + "," + std::to_string(i * 0.001) +
                " read at station " + std::to_string(i % 13) + " by the night shift\n";
    ASSERT_GT(data.size(), std::size_t{1} << 20);
    before["BIG.DAT"] = data;
    report("several blocks", inject_every_fault({"BIG.DAT", "2", "3"}, before, 1));
    report("several blocks, 3 threads", inject_every_fault({"BIG.DAT", "2", "3"}, before, 3));
}

} // namespace
