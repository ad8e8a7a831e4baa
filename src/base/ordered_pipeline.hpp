#pragma once
// Items 0, 1, 2, ... worked on by several threads at once and then taken in
// their order, so that whatever depends on order (a sum, a file, the first
// error) comes out as if one thread had done it all. Each of the lanes takes
// every item in order; different lanes run at the same time, each on its
// own share of the order-dependent work. A fixed number of slots holds the
// items in flight: item k lives in slot k % slots until every lane has
// taken it, so memory stays bounded however many items there are.
//
// Plain std::thread, a mutex and a condition variable: the items are large
// (a piece of a file each), so one lock for the whole schedule costs
// nothing measurable, and the program needs no library beyond the
// compiler's.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace zanfo {

// How long an idle thread watches for a task before it sleeps, in turns
// given up to other threads: some tens of microseconds. Giving the turn up,
// rather than spinning, lets a thread that holds a lane run where the
// machine has fewer free cores than the pass has threads.
constexpr unsigned watch_rounds = 100;

// work(slot, k) fills the slot for item k and returns true when the data end
// in item k: no item after it is taken. take(lane, slot, k) runs on the
// items in order for each lane, up to that last item. The calling thread is
// one of the threads. An exception from either stops the schedule and is
// rethrown here once every thread has stopped.
// One thread, or one slot, is the same schedule run inline: no thread is
// started and no lock taken.
template <class Slot, class Work, class Take>
void run_ordered(unsigned threads, std::vector<Slot>& slots, std::size_t lanes, Work&& work,
                 Take&& take) {
    using index = std::uint64_t;
    if (threads <= 1 || slots.size() == 1) {
        for (index k = 0;; ++k) {
            Slot& item = slots[0];
            const bool ends = work(item, k);
            for (std::size_t lane = 0; lane < lanes; ++lane) take(lane, item, k);
            if (ends) return;
        }
    }
    constexpr index unknown = std::numeric_limits<index>::max();
    const index n = slots.size();
    const auto slot = [n](index k) { return static_cast<std::size_t>(k % n); };
    std::mutex mutex;
    std::condition_variable changed;
    index next = 0;                                  // the next item to work on
    index last = unknown;                            // the item the data end in
    std::vector<index> ready(slots.size(), unknown); // the worked item each slot holds
    std::vector<index> lane_next(lanes, 0);
    std::vector<bool> lane_busy(lanes, false);
    std::exception_ptr failure;

    // A change wakes one waiting thread; a thread that takes a task and
    // leaves more behind wakes the next. Waking them all for every change
    // costs as much as the small tasks themselves. A thread that finds
    // nothing to do first watches the count of finished tasks for a while:
    // a task comes along sooner than a sleeping thread wakes, and many lanes
    // make many small tasks.
    std::atomic<index> finished{0};
    const auto more_tasks = [&] {
        const index taken = *std::min_element(lane_next.begin(), lane_next.end());
        for (std::size_t g = 0; g < lanes; ++g) {
            const index k = lane_next[g];
            if (!lane_busy[g] && k <= last && ready[slot(k)] == k) return true;
        }
        return next <= last && next < taken + n;
    };
    const auto loop = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            if (failure) return;
            const index taken = *std::min_element(lane_next.begin(), lane_next.end());
            if (last != unknown && taken > last) return;
            // Taking comes first: it frees slots and it is the order-bound part.
            std::size_t lane = lanes;
            for (std::size_t g = 0; g < lanes; ++g) {
                const index k = lane_next[g];
                if (!lane_busy[g] && k <= last && ready[slot(k)] == k) {
                    lane = g;
                    break;
                }
            }
            if (lane < lanes) {
                const index k = lane_next[lane];
                lane_busy[lane] = true;
                if (more_tasks()) changed.notify_one();
                lock.unlock();
                try {
                    take(lane, slots[slot(k)], k);
                } catch (...) {
                    lock.lock();
                    if (!failure) failure = std::current_exception();
                    changed.notify_all();
                    return;
                }
                lock.lock();
                lane_busy[lane] = false;
                ++lane_next[lane];
                finished.fetch_add(1, std::memory_order_relaxed);
                if (last != unknown && lane_next[lane] > last) changed.notify_all(); // the end
                continue;
            }
            if (next <= last && next < taken + n) {
                const index k = next++;
                if (more_tasks()) changed.notify_one();
                lock.unlock();
                bool ends = false;
                try {
                    ends = work(slots[slot(k)], k);
                } catch (...) {
                    lock.lock();
                    if (!failure) failure = std::current_exception();
                    changed.notify_all();
                    return;
                }
                lock.lock();
                ready[slot(k)] = k;
                if (ends && k < last) last = k;
                finished.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            const index seen = finished.load(std::memory_order_relaxed);
            lock.unlock();
            bool moved = false;
            for (unsigned round = 0; round < watch_rounds && !moved; ++round) {
                std::this_thread::yield();
                moved = finished.load(std::memory_order_relaxed) != seen;
            }
            lock.lock();
            if (moved || failure || finished.load(std::memory_order_relaxed) != seen) continue;
            changed.wait(lock);
        }
    };

    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads);
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(loop);
    } catch (const std::system_error&) {
        // The system has no more threads to give: fewer still finish the job.
    } catch (const std::bad_alloc&) {
        // Nor memory for another one's state or stack: the same.
    } catch (...) {
        // Anything else ends the run, once the threads started have stopped.
        {
            const std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            changed.notify_all();
        }
        for (auto& helper : helpers) helper.join();
        throw;
    }
    loop();
    for (auto& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace zanfo
