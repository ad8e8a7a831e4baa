#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fit/schedule.hpp"

namespace {

using zanfo::pass_plan;

// Threads and pieces in flight follow the file, and stay bounded whatever
// the thread count asked for.
TEST(PassPlan, SizedToTheFile) {
    constexpr std::size_t piece = zanfo::default_piece_size;
    constexpr std::int64_t kib = 1024;
    struct plan_case {
        const char* name;
        unsigned threads;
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

// The rows of the sums are cut into shares that each cover their rows once,
// the right-hand side with the first, and about equal in work.
TEST(ShareRows, CoverEveryRowOnce) {
    for (const int terms : {1, 2, 3, 10, 35, 70, 90})
        for (const unsigned parts : {1u, 2u, 5u, 15u, 64u}) {
            const auto shares = zanfo::share_rows(terms, parts);
            ASSERT_FALSE(shares.empty());
            EXPECT_LE(shares.size(), parts);
            std::size_t next = 0;
            for (std::size_t i = 0; i < shares.size(); ++i) {
                EXPECT_EQ(shares[i].first, next) << terms << " terms, share " << i;
                EXPECT_GT(shares[i].last, shares[i].first);
                EXPECT_EQ(shares[i].rhs, i == 0);
                next = shares[i].last;
            }
            EXPECT_EQ(next, static_cast<std::size_t>(terms));
        }
    // Many terms are worth many shares; a few short rows still a few, since
    // a lane's time is the pass's; two terms are not worth two.
    EXPECT_GT(zanfo::share_rows(70, 15).size(), 4u);
    EXPECT_GE(zanfo::share_rows(10, 15).size(), 3u);
    EXPECT_EQ(zanfo::share_rows(2, 15).size(), 1u);
    // The shares are balanced by products (elements of the padded rows, the
    // right-hand side's with the first): none is far above the mean.
    for (const int terms : {10, 35, 70, 90})
        for (const unsigned parts : {2u, 5u, 15u}) {
            const auto shares = zanfo::share_rows(terms, parts);
            const auto padded = [](std::size_t p) { return (p / 4 + 1) * 4; };
            std::vector<std::size_t> work;
            std::size_t total = 0;
            for (const zanfo::row_share& share : shares) {
                std::size_t w = share.rhs ? padded(static_cast<std::size_t>(terms) - 1) : 0;
                for (std::size_t p = share.first; p < share.last; ++p) w += padded(p);
                work.push_back(w);
                total += w;
            }
            const double mean = static_cast<double>(total) / static_cast<double>(work.size());
            EXPECT_LE(static_cast<double>(*std::max_element(work.begin(), work.end())),
                      1.5 * mean +
                          2.0 * static_cast<double>(padded(static_cast<std::size_t>(terms) - 1)))
                << terms << " terms, " << parts << " parts";
        }
}

} // namespace
