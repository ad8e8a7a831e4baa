#pragma once
// Items 0, 1, 2, ... worked on by several threads at once and then taken in
// their order, so that whatever depends on order (a sum, a file, the first
// error) comes out as if one thread had done it all. Each of the lanes takes
// every item in order; different lanes run at the same time, each on its
// own share of the order-dependent work. A fixed number of slots holds the
// items in flight: item k lives in slot k % slots until every lane has
// taken it, so memory stays bounded however many items there are.
//
// POSIX threads, a mutex and a condition variable: the items are large
// (a piece of a file each), so one lock for the whole schedule costs
// nothing measurable, and the program needs no library beyond the
// compiler's. POSIX threads rather than std::thread for the size of their
// stacks, which is the threads' address space under a limit.
//
// A helper thread costs address space: its stack, and an arena of the
// allocator at its first allocation. Under a limit (ulimit -v) the run must
// end as it does on one thread, so a helper first makes sure of its room
// (worker_can_start) and, where there is none, retires before it takes
// any item: the pass then has fewer threads, as when the system gives no
// more. Under a limit, helpers start one after the other, each once the one
// before has found its room, so that each sees what those before took.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "base/memory_reserve.hpp"

namespace zanfo {

// How long an idle thread watches for a task before it sleeps, in turns
// given up to other threads: some tens of microseconds. Giving the turn up,
// rather than spinning, lets a thread that holds a lane run where the
// machine has fewer free cores than the pass has threads.
constexpr unsigned watch_rounds = 100;

// A helper's stack: a pass's work keeps its data in the slots and its
// frames are small, so a fraction of the default (8 MiB, from ulimit -s)
// holds it; the sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t helper_stack_size = std::size_t{8} << 20;
#else
constexpr std::size_t helper_stack_size = std::size_t{512} << 10;
#endif

// The schedule on the calling thread alone, on the first slot.
template <class Slot, class Work, class Take>
void run_inline(std::vector<Slot>& slots, std::size_t lanes, Work& work, Take& take) {
    for (std::uint64_t k = 0;; ++k) {
        Slot& item = slots[0];
        const bool ends = work(item, k);
        for (std::size_t lane = 0; lane < lanes; ++lane) take(lane, item, k);
        if (ends) return;
    }
}

// What a slot may take as items come into it, where the caller says no
// other: a piece's reading buffer, its values and its text are a few
// hundred KiB each.
constexpr std::size_t usual_slot_room = std::size_t{2} << 20;

// How many of threads a pass that keeps threads + 2 slots in flight can
// run in the address space the process has left, at least 1: where a limit
// leaves room for fewer, the pass is planned for fewer, so that one thread
// is the plan of one thread.
inline unsigned threads_with_room(unsigned threads, std::size_t slot_room = usual_slot_room) {
    const auto room = [slot_room](unsigned t) {
        return (t - 1) * helper_stack_size + (t + 2) * slot_room;
    };
    if (threads <= 1 || has_room_for_thread(room(threads))) return std::max(threads, 1u);
    unsigned t = 1;
    while (t + 1 < threads && has_room_for_thread(room(t + 1))) ++t;
    return t;
}

// A lane whose takes the calling thread alone runs, where the caller names
// none.
constexpr std::size_t no_lane = std::numeric_limits<std::size_t>::max();

// work(slot, k) fills the slot for item k and returns true when the data end
// in item k: no item after it is taken. take(lane, slot, k) runs on the
// items in order for each lane, up to that last item. The calling thread is
// one of the threads. The takes of calling_lane, if named, run on it alone,
// and it then works no item while helpers run, so that its lane's next
// item never waits for a piece of work: where a helper thread's file calls
// are made for it by the calling thread, between what that thread works,
// the lane that writes a file is the calling thread's own. An exception from either stops the
// schedule and is rethrown here once every thread has stopped. One thread, or one slot, is the same
// schedule run inline: no thread is started and no lock taken. So is a pass whose helpers found no
// room. Of the slots, those for the threads that run and two more are used, as plan_for sizes them:
// a slot's room (slot_room bytes at most) is made as items come into it, and a helper starts only
// where the slots it brings into use have that room.
template <class Slot, class Work, class Take>
void run_ordered(unsigned threads, std::vector<Slot>& slots, std::size_t lanes, Work&& work,
                 Take&& take, std::size_t slot_room = usual_slot_room,
                 std::size_t calling_lane = no_lane) {
    using index = std::uint64_t;
    if (threads <= 1 || slots.size() == 1) return run_inline(slots, lanes, work, take);
    constexpr index unknown = std::numeric_limits<index>::max();
    index n = slots.size(); // set once the helpers have started, before any item
    const auto slot = [&n](index k) { return static_cast<std::size_t>(k % n); };
    std::mutex mutex;
    std::condition_variable changed;
    // The calling thread waits apart, so that a change it alone can act on
    // wakes it, and one for any thread wakes a helper.
    std::condition_variable calling_changed;
    const auto wake_all = [&] {
        changed.notify_all();
        calling_changed.notify_all();
    };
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
            if (g != calling_lane && !lane_busy[g] && k <= last && ready[slot(k)] == k) return true;
        }
        return next <= last && next < taken + n;
    };
    const auto loop = [&](bool calling) {
        const bool own_lane = calling && calling_lane < lanes;
        std::unique_lock lock(mutex);
        for (;;) {
            if (failure) return;
            const index taken = *std::min_element(lane_next.begin(), lane_next.end());
            if (last != unknown && taken > last) return;
            // Taking comes first: it frees slots and it is the order-bound part.
            std::size_t lane = lanes;
            for (std::size_t g = 0; g < lanes; ++g) {
                const index k = lane_next[g];
                if ((calling || g != calling_lane) && !lane_busy[g] && k <= last &&
                    ready[slot(k)] == k) {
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
                    wake_all();
                    return;
                }
                lock.lock();
                lane_busy[lane] = false;
                ++lane_next[lane];
                finished.fetch_add(1, std::memory_order_relaxed);
                if (last != unknown && lane_next[lane] > last) wake_all(); // the end
                continue;
            }
            if (!own_lane && next <= last && next < taken + n) {
                const index k = next++;
                if (more_tasks()) changed.notify_one();
                lock.unlock();
                bool ends = false;
                try {
                    ends = work(slots[slot(k)], k);
                } catch (...) {
                    lock.lock();
                    if (!failure) failure = std::current_exception();
                    wake_all();
                    return;
                }
                lock.lock();
                ready[slot(k)] = k;
                if (ends && k < last) last = k;
                if (!calling && calling_lane < lanes && lane_next[calling_lane] == k &&
                    !lane_busy[calling_lane])
                    calling_changed.notify_one();
                finished.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            // A slot its take freed is work for a helper.
            if (own_lane && more_tasks()) changed.notify_one();
            const index seen = finished.load(std::memory_order_relaxed);
            lock.unlock();
            bool moved = false;
            for (unsigned round = 0; round < watch_rounds && !moved; ++round) {
                std::this_thread::yield();
                moved = finished.load(std::memory_order_relaxed) != seen;
            }
            lock.lock();
            if (moved || failure || finished.load(std::memory_order_relaxed) != seen) continue;
            (own_lane ? calling_changed : changed).wait(lock);
        }
    };

    const auto slots_for = [&](std::size_t running) { return std::min(slots.size(), running + 2); };
    // Where the address space has room for every helper with an arena of
    // its own and for every slot (always, without a limit), the helpers
    // start at once and take work as they come. Else each says whether it
    // found its room before the next starts, and those that did wait for
    // the count of slots the pass then uses: waiting on each costs some
    // tens of microseconds a helper.
    const bool ample = has_room_for_thread((threads - 1) * (helper_stack_size + arena_room) +
                                           slots_for(threads) * slot_room);
    enum class start { pending, working, retired };
    start verdict = start::pending;
    bool go = ample;
    if (ample) n = slots_for(threads);
    std::condition_variable started;
    auto helper = [&] {
        const bool room = worker_can_start();
        std::unique_lock lock(mutex);
        verdict = room ? start::working : start::retired;
        started.notify_all();
        if (!room) return;
        started.wait(lock, [&] { return go; });
        lock.unlock();
        loop(false);
    };
    using helper_type = decltype(helper);
    const auto helper_main = [](void* body) -> void* {
        (*static_cast<helper_type*>(body))();
        return nullptr;
    };
    std::vector<pthread_t> helpers;
    try {
        helpers.reserve(threads);
    } catch (const std::bad_alloc&) {
        threads = 1; // no room to keep a helper's handle: the caller alone
    }
    pthread_attr_t attributes;
    const bool sized = pthread_attr_init(&attributes) == 0;
    if (sized) pthread_attr_setstacksize(&attributes, helper_stack_size);
    for (unsigned t = 1; t < threads; ++t) {
        if (!ample && !has_room_for_thread(helper_stack_size + slots_for(t + 1) * slot_room)) break;
        if (!ample) {
            const std::lock_guard lock(mutex);
            verdict = start::pending;
        }
        pthread_t id;
        // No thread to be had: fewer still finish the job.
        if (pthread_create(&id, sized ? &attributes : nullptr, helper_main, &helper) != 0) break;
        if (ample) {
            helpers.push_back(id);
            continue;
        }
        std::unique_lock lock(mutex);
        started.wait(lock, [&] { return verdict != start::pending; });
        const bool working = verdict == start::working;
        lock.unlock();
        if (!working) {
            pthread_join(id, nullptr);
            break;
        }
        helpers.push_back(id);
    }
    if (sized) pthread_attr_destroy(&attributes);
    if (helpers.empty()) return run_inline(slots, lanes, work, take);
    if (!ample) {
        {
            const std::lock_guard lock(mutex);
            n = slots_for(helpers.size() + 1);
            go = true;
        }
        started.notify_all();
    }
    loop(true);
    for (const pthread_t id : helpers) pthread_join(id, nullptr);
    if (failure) std::rethrow_exception(failure);
}

} // namespace zanfo
