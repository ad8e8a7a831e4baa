/*
 * Checks run_ordered with callbacks that record what they are given. The work callback fills a
 * slot for item k and tells by its return value whether k is the last. The take callback then gets
 * the filled slot once per lane, and a lane must see 0, 1, 2 and so on without gap or repeat. The
 * callbacks share counters and vectors that belong to the test, which reads them after run_ordered
 * has returned or thrown. The last test stands apart: it checks how a setting and a CPU count
 * become a number of threads.
 */
#include "base/ordered_pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/thread_count.hpp"

namespace {

using zanfo::run_ordered;

struct item {
    // The item's own number is kept in the slot so that a lane can tell a slot refilled too early
    // from the one it was promised.
    std::uint64_t k = 0;
    std::uint64_t value = 0;
};

// Work of uneven length, so that items finish out of order.
void uneven_pause(std::uint64_t k) {
    // Items 3, 10, 17 and so on sleep, so with several threads item 4 can be finished while item 3
    // is still in work.
    if (k % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(300));
    if (k % 5 == 1) std::this_thread::yield();
}

TEST(OrderedPipeline, EveryLaneTakesTheItemsInOrderUpToTheLast) {
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        for (const std::size_t lanes : {std::size_t{1}, std::size_t{3}}) {
            // Five slots are fewer than the eight threads of the last round, so there some threads
            // have to wait for a slot to come free.
            std::vector<item> slots(5);
            std::vector<std::vector<std::uint64_t>> taken(lanes);
            std::atomic<int> in_flight{0};
            std::atomic<int> most_in_flight{0};
            // Indexed by item number, with room beyond 57 for items that may be started before the
            // end is known.
            std::vector<std::atomic<int>> lanes_left(200);
            run_ordered(
                threads, slots, lanes,
                [&](item& slot, std::uint64_t k) {
                    const int now = ++in_flight;
                    // Raises the maximum without a lock: a failed exchange reloads m, and the loop
                    // ends once now is stored or another thread has stored as much or more.
                    for (int m = most_in_flight;
                         now > m && !most_in_flight.compare_exchange_weak(m, now);) {
                    }
                    // Set before the work returns, because the lanes count it down as soon as they
                    // are given the item.
                    lanes_left[static_cast<std::size_t>(k)] = static_cast<int>(lanes);
                    uneven_pause(k);
                    slot.k = k;
                    slot.value = k * k;
                    return k == 57; // the data end in item 57
                },
                [&](std::size_t lane, const item& slot, std::uint64_t k) {
                    EXPECT_EQ(slot.k, k);
                    EXPECT_EQ(slot.value, k * k);
                    // No lock here: each lane appends to its own vector, which holds only if one
                    // lane is not run by two threads at once.
                    taken[lane].push_back(k);
                    // An item stays in flight until its last lane is done with it. With three
                    // lanes the count goes 3, 2, 1, 0, and only the step to 0 lowers in_flight.
                    if (--lanes_left[static_cast<std::size_t>(k)] == 0) --in_flight;
                });
            // Item 57 itself is still delivered, so a lane holds 58 numbers; an item worked beyond
            // it must not show up here.
            std::vector<std::uint64_t> expected;
            for (std::uint64_t k = 0; k <= 57; ++k) expected.push_back(k);
            for (const auto& lane : taken)
                EXPECT_EQ(lane, expected) << threads << " threads, " << lanes << " lanes";
            EXPECT_LE(most_in_flight, 5) << "more items in flight than slots";
        }
    }
}

// The lane named the calling thread's takes every item there, in order,
// and that thread works none while helpers run; the other lanes still take
// every item, and a failure on either side still comes back.
TEST(OrderedPipeline, TheCallingLaneRunsOnTheCallingThreadAlone) {
    const std::thread::id caller = std::this_thread::get_id();
    // Starts at two threads, since the check that the caller works no item needs at least one
    // helper to do the work.
    for (const unsigned threads : {2u, 3u, 8u}) {
        for (const std::size_t calling_lane : {std::size_t{0}, std::size_t{2}}) {
            std::vector<item> slots(threads + 2);
            std::vector<std::vector<std::uint64_t>> taken(3);
            std::mutex taken_mutex;
            std::atomic<int> lane_elsewhere{0};
            std::atomic<int> worked_by_caller{0};
            run_ordered(
                threads, slots, 3,
                [&](item& slot, std::uint64_t k) {
                    if (std::this_thread::get_id() == caller) ++worked_by_caller;
                    uneven_pause(k);
                    slot.k = k;
                    return k == 90;
                },
                [&](std::size_t lane, const item& slot, std::uint64_t k) {
                    EXPECT_EQ(slot.k, k);
                    if (lane == calling_lane && std::this_thread::get_id() != caller)
                        ++lane_elsewhere;
                    // Slows the lanes at items 4, 15, 26 and so on, so that taking as well as
                    // working runs unevenly. The pause comes before the lock, so one lane's sleep
                    // does not hold up the others.
                    if (k % 11 == 4) std::this_thread::sleep_for(std::chrono::microseconds(200));
                    const std::lock_guard lock(taken_mutex);
                    taken[lane].push_back(k);
                },
                zanfo::usual_slot_room, calling_lane);
            std::vector<std::uint64_t> expected;
            for (std::uint64_t k = 0; k <= 90; ++k) expected.push_back(k);
            for (const auto& lane : taken) EXPECT_EQ(lane, expected) << threads << " threads";
            EXPECT_EQ(lane_elsewhere, 0) << threads << " threads, lane " << calling_lane;
            EXPECT_EQ(worked_by_caller, 0) << threads << " threads, lane " << calling_lane;
        }
        std::vector<item> slots(threads + 2);
        // The work fails at item 30, away from the calling thread, and the exception has to cross
        // over to it.
        EXPECT_THROW(run_ordered(
                         threads, slots, 2,
                         [](item&, std::uint64_t k) {
                             if (k == 30) throw std::runtime_error("work");
                             return false;
                         },
                         [](std::size_t, const item&, std::uint64_t) {}, zanfo::usual_slot_room, 1),
                     std::runtime_error);
        // Lane 1 is the calling lane here, so this failure arises on the calling thread itself
        // while helpers may still be working. The work callback returns false throughout, so only
        // the exception can end the run.
        EXPECT_THROW(run_ordered(
                         threads, slots, 2, [](item&, std::uint64_t) { return false; },
                         [](std::size_t lane, const item&, std::uint64_t k) {
                             if (lane == 1 && k == 9) throw std::runtime_error("take");
                         },
                         zanfo::usual_slot_room, 1),
                     std::runtime_error);
    }
}

TEST(OrderedPipeline, AFailureStopsEveryThreadAndComesBack) {
    for (const unsigned threads : {1u, 4u}) {
        std::vector<item> slots(3);
        // A plain integer is enough: there is one lane, and the value is read after run_ordered
        // has thrown, when its threads must be done with it.
        std::uint64_t last_taken = 0;
        EXPECT_THROW(run_ordered(
                         threads, slots, 1,
                         [&](item&, std::uint64_t k) {
                             if (k == 20) throw std::runtime_error("work");
                             return false;
                         },
                         [&](std::size_t, const item&, std::uint64_t k) { last_taken = k; }),
                     std::runtime_error);
        // Item 20 has no result, and order forbids passing over it to 21, so 19 is the highest
        // number that can be taken.
        EXPECT_LT(last_taken, 20u);
        EXPECT_THROW(run_ordered(
                         threads, slots, 2, [](item&, std::uint64_t) { return false; },
                         [](std::size_t lane, const item&, std::uint64_t k) {
                             if (lane == 1 && k == 9) throw std::runtime_error("take");
                         }),
                     std::runtime_error);
    }
}

TEST(ThreadCount, SettingOrTheCpusOfTheProcess) {
    EXPECT_GE(zanfo::available_cpus(), 1u);
    struct choice_case {
        const char* setting;
        unsigned cpus;
        unsigned threads;
        bool warns;
    };
    // Without a setting the CPU count is used, cut to 256 with no warning: 1000 gives 256. A
    // setting from 1 to 256 wins even over fewer CPUs, as "8" on 2 gives 8. The refused ones, such
    // as "0", "257" and "4x", fall back to the CPU count and warn.
    const choice_case cases[] = {
        {nullptr, 15, 15, false}, {"3", 15, 3, false},         {"1", 2, 1, false},
        {"8", 2, 8, false},       {"256", 4, 256, false},      {"0", 6, 6, true},
        {"257", 6, 6, true},      {"-2", 6, 6, true},          {"4x", 6, 6, true},
        {"", 6, 6, true},         {nullptr, 1000, 256, false},
    };
    for (const auto& c : cases) {
        const auto choice = zanfo::choose_threads(c.setting, c.cpus);
        EXPECT_EQ(choice.threads, c.threads) << (c.setting ? c.setting : "(unset)");
        EXPECT_EQ(!choice.warning.empty(), c.warns) << (c.setting ? c.setting : "(unset)");
    }
}

} // namespace
