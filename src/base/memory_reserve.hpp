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

} // namespace zanfo
