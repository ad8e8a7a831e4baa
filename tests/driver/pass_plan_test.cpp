// Threads and pieces in flight follow the file, and stay bounded whatever
// the thread count asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "driver/pass_plan.hpp"

namespace {

using zanfo::pass_plan;

// Threads are capped by the number of pieces, rounded up: 700 KiB in pieces of 256 KiB is about
// 2.7, so three pieces and three workers. Slots are capped by the same count and otherwise stand
// two above the threads: ten pieces of one byte on 3 threads give 5 slots. The rows written with
// 256 * kib hold only while default_piece_size is 256 KiB.
TEST(PassPlan, SizedToTheFile) {
    constexpr std::size_t piece = zanfo::default_piece_size;
    constexpr std::int64_t kib = 1024;
    struct plan_case {
        const char* name;
        unsigned threads;
        // One row sets this to the largest std::size_t, where rounding up by adding piece_size - 1
        // to the file size would wrap round.
        std::size_t piece_size;
        std::int64_t file_size;
        pass_plan plan;
    };
    const plan_case cases[] = {
        {"one thread, a long file", 1, piece, 1 << 30, {1, 1}},
        {"empty file", 15, piece, 0, {1, 1}},
        {"a 25-line file is one piece: no thread started", 15, piece, 529, {1, 1}},
        {"exactly one piece", 15, piece, 256 * kib, {1, 1}},
        {"one byte more is two pieces", 15, piece, 256 * kib + 1, {2, 2}},
        {"three pieces, three workers", 15, piece, 700 * kib, {3, 3}},
        {"a long file: two slots beyond the threads", 15, piece, 1 << 30, {15, 17}},
        {"256 threads asked: bounded",
         256,
         piece,
         std::int64_t{1} << 40,
         {zanfo::most_slots - 2, zanfo::most_slots}},
        {"pieces of one byte", 3, 1, 10, {3, 5}},
        {"a piece larger than any file",
         8,
         std::numeric_limits<std::size_t>::max(),
         1 << 30,
         {1, 1}},
        {"no threads asked is one", 0, piece, 1 << 30, {1, 1}},
    };
    for (const auto& c : cases) {
        const pass_plan plan = zanfo::plan_for({c.threads, c.piece_size}, c.file_size);
        EXPECT_EQ(plan.threads, c.plan.threads) << c.name;
        EXPECT_EQ(plan.slots, c.plan.slots) << c.name;
        EXPECT_GE(plan.slots, plan.threads) << c.name; // every worker has a piece to work on
    }
}

} // namespace
