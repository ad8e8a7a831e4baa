#pragma once
// The end of a run that ran out of memory, made sure. Throwing the failure,
// unwinding and printing "can't allocate memory" take a little memory
// themselves, and the C++ run-time's emergency pool for exceptions is
// missing when the process started short of it (ulimit -v): the failure
// then ended the process in std::terminate. While a memory_reserve lives,
// the first failure of operator new gives back a reserve held for this
// before the failure is thrown, so that the run ends through its one way
// out. Where there is no reserve to give back (the process had too little
// for it from the start, or a second failure came), no exception can be
// made: the run ends in the new-handler itself, with the same report, as
// unwinding would have left it.
#include <cstddef>
#include <new>
#include <ostream>
#include <string_view>

namespace zanfo {

class memory_reserve {
  public:
    // report: the text a failed run adds to console for this failure.
    memory_reserve(std::ostream& console, std::string_view report);
    ~memory_reserve();
    memory_reserve(const memory_reserve&) = delete;
    memory_reserve& operator=(const memory_reserve&) = delete;

  private:
    std::new_handler previous_;
};

// The address space that glibc's allocator maps for a thread's own arena
// at the thread's first allocation: twice the arena's 64 MiB, to align it,
// of which it keeps the 64 MiB. Where that cannot be mapped, the thread's
// allocations are each a mapping of their own.
constexpr std::size_t arena_room = std::size_t{128} << 20;

// Whether the process has the room for another worker thread that takes
// room bytes (its stack, the work it brings), and for the run to go on
// beside it.
bool has_room_for_thread(std::size_t room);

// Whether a new worker thread, on which nothing has been allocated yet, has
// the room to take work: the room for its allocator's arena and for the
// run to go on beside it. Then the arena and the C++ run-time's data of the
// thread are made, so that neither is made later, when a piece allocates
// or throws: a thread-local block that cannot be had then ends the process
// (in a library loaded with dlopen, as the Python module is). false: the
// thread must take no work; it has allocated nothing.
bool worker_can_start();

} // namespace zanfo
