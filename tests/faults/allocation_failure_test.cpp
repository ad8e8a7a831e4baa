// Whole runs in which one allocation fails, for every allocation a clean run
// makes: each ends with "can't allocate memory" and status 1, the report
// before the message as the clean run printed it, and the result files either
// as an earlier run left them or complete. Its own program, because it
// replaces the global operator new.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "driver/pass_end.hpp"
#include "driver/run.hpp"
#include "support/temp_dir.hpp"

namespace {

// Counts the allocations while armed, and fails the one numbered fail_at.
// Atomic: the passes allocate on several threads.
struct allocation_counter {
    std::atomic<bool> armed = false;
    std::atomic<long> count = 0;
    std::atomic<long> fail_at = 0; // 0: none fails
    void set(bool a, long f) {
        armed = false;
        count = 0;
        fail_at = f;
        armed = a;
    }
};
allocation_counter counter;

void* allocate(std::size_t size) {
    if (counter.armed && ++counter.count == counter.fail_at) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

// The accumulator's buffers start on cache lines.
void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    if (counter.armed && ++counter.count == counter.fail_at) throw std::bad_alloc();
    const auto a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size == 0 ? a : (size + a - 1) / a * a);
    if (void* p = std::aligned_alloc(a, rounded)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using zanfo::test::file_set;
using zanfo::test::files_here;
using zanfo::test::lay_out;
using zanfo::test::read_file;
using zanfo::test::write_file;

// A stream that needs no memory of its own once made, so that only the run's
// allocations are counted and failed.
class fixed_buffer : public std::streambuf {
  public:
    fixed_buffer() { setp(text_.data(), text_.data() + text_.size()); }
    [[nodiscard]] std::string text() const { return {pbase(), pptr()}; }
    void clear_text() { setp(text_.data(), text_.data() + text_.size()); }

  private:
    std::array<char, 1 << 16> text_{};
};

struct counted_run {
    int status = -1;
    std::string console;
    long allocations = 0;
};

counted_run run_counted(const std::vector<std::string>& args, long fail_at, unsigned threads) {
    std::vector<std::string> words{"zanfo"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    static fixed_buffer out;
    static fixed_buffer err;
    out.clear_text();
    err.clear_text();
    std::ostream console(&out);
    std::ostream errors(&err);
    counted_run run;
    counter.set(true, fail_at);
    run.status = zanfo::run(argv, console, errors, {threads, 0});
    run.allocations = counter.count;
    counter.set(false, 0);
    run.console = out.text();
    return run;
}

// On one thread every run makes the same allocations in the same order, so
// each of them is failed in turn. On several, the order varies from run to
// run and a run may make fewer: a run whose failing allocation never came
// must be the clean run.
void fail_every_allocation(unsigned threads) {
    const std::string block = "\ncan't allocate memory\nAbnormal program termination\n";
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(ZANFO_CASES_DIR))
        if (entry.is_directory()) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    long failed_allocations = 0;
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(folder.filename().string());
        zanfo::test::temp_dir dir;
        file_set before;
        for (const char* f : {"ZANFO.OUT", "ZANFO.COD", "ZANFO.PLT"}) before[f] = "earlier\n";
        std::vector<std::string> args;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name == "args")
                args = zanfo::test::lines_of(read_file(entry.path()));
            else if (name != "console" && name != "status" && !before.contains(name))
                before[name] = read_file(entry.path());
        }
        lay_out(before);
        const counted_run clean = run_counted(args, 0, threads);
        const file_set complete = files_here();
        ASSERT_GT(clean.allocations, 0);
        for (long n = 1; n <= clean.allocations; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            lay_out(before);
            const counted_run run = run_counted(args, n, threads);
            if (threads > 1 && run.allocations < n) {
                EXPECT_EQ(run.status, clean.status);
                EXPECT_EQ(run.console, clean.console);
                EXPECT_EQ(files_here(), complete);
                continue;
            }
            ++failed_allocations;
            EXPECT_EQ(run.status, 1);
            ASSERT_TRUE(run.console.ends_with(block)) << run.console;
            EXPECT_TRUE(
                clean.console.starts_with(run.console.substr(0, run.console.size() - block.size())))
                << run.console;
            const file_set after = files_here();
            EXPECT_EQ(after.size(), before.size()) << "a file was left or lost";
            for (const auto& [name, bytes] : after) {
                const bool earlier = before.contains(name) && before.at(name) == bytes;
                const bool whole = complete.contains(name) && complete.at(name) == bytes;
                EXPECT_TRUE(earlier || whole) << name;
            }
        }
    }
    std::cout << failed_allocations << " allocations failed, one a run, on " << threads
              << " threads\n";
}

TEST(AllocationFailure, EveryAllocationOfEveryGoldenCase) { fail_every_allocation(1); }

TEST(AllocationFailure, EveryAllocationOfEveryGoldenCaseOnSeveralThreads) {
    fail_every_allocation(4);
}

// A helper's first allocation may be the one that has no room, and a
// thread-local block made then can end the process: the piece outcome a
// helper fills at the line that ends the pass keeps the line's text, the
// longest one the reader keeps, in place, and so does its copy that the
// pass takes.
TEST(AllocationFailure, LineEndingThePassIsKeptWithoutAllocating) {
    const std::string line(zanfo::max_line_length, 'q');
    const std::string cut(zanfo::cut_text_room, 'z');
    zanfo::piece_outcome outcome;
    counter.set(true, 0);
    outcome.bad_text.assign(line);
    outcome.cut_text.assign(cut);
    const zanfo::piece_outcome taken = outcome;
    const long allocations = counter.count;
    counter.set(false, 0);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(std::string(taken.bad_text.view()), line);
    EXPECT_EQ(std::string(taken.cut_text.view()), cut);
}

} // namespace
