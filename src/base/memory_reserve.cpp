#include "base/memory_reserve.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <exception>

#include "base/result_file.hpp"

namespace zanfo {
namespace {

// Much more than an exception, the run's end and its message take, and
// below malloc's threshold for a mapping of its own, so that, freed, it is
// heap that the next small allocations find at once.
constexpr std::size_t reserve_size = std::size_t{64} << 10;

// A new-handler reaches nothing but globals. The passes allocate on several
// threads, and only one of them may take the reserve.
std::atomic<void*> reserve{nullptr};
std::ostream* failure_console = nullptr;
std::string_view failure_report;

void on_allocation_failure() {
    if (void* held = reserve.exchange(nullptr)) {
        std::free(held);
        throw std::bad_alloc();
    }
    // Nothing to make an exception of. What unwinding would have done: the
    // new result files go, the earlier ones stay, the report ends with the
    // failure. An allocation from here on fails without coming back.
    std::set_new_handler(nullptr);
    remove_temporary_files();
    if (failure_console != nullptr) {
        failure_console->write(failure_report.data(),
                               static_cast<std::streamsize>(failure_report.size()));
        failure_console->flush();
    }
    std::_Exit(1);
}

// What the rest of the run may still take beside the thread and its work:
// the result files' buffers, the sums, the messages.
constexpr std::size_t run_room = std::size_t{8} << 20;

// Address space, not memory: the mapping is never touched.
bool can_map(std::size_t size) {
#if defined(__EMSCRIPTEN__)
    // The page has no limit of address space to probe, and its mmap makes
    // and clears all the memory asked for: a thread's room is malloc's to say.
    static_cast<void>(size);
    return true;
#endif
    void* const p =
        mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, size);
    return true;
}

} // namespace

bool has_room_for_thread(std::size_t room) { return can_map(room + run_room); }

bool worker_can_start() {
    // Between the two an arena could still be made, out of the room the
    // run needs.
    const bool room =
        can_map(arena_room + run_room) || (!can_map(arena_room / 2) && can_map(run_room));
    if (!room) return false;
    // malloc, not new: a failure here retires the thread and is none of the
    // run's.
    void* const first = std::malloc(1);
    if (first == nullptr) return false;
    std::free(first);
    static_cast<void>(std::uncaught_exceptions());
    return true;
}

// malloc, not new: the reserve is none of the run's allocations (the
// allocation tests count and fail those).
memory_reserve::memory_reserve(std::ostream& console, std::string_view report)
    : previous_(std::set_new_handler(on_allocation_failure)) {
    failure_console = &console;
    failure_report = report;
    std::free(reserve.exchange(std::malloc(reserve_size)));
}

memory_reserve::~memory_reserve() {
    std::set_new_handler(previous_);
    std::free(reserve.exchange(nullptr));
    failure_console = nullptr;
}

} // namespace zanfo
