#pragma once
#include <string>

namespace zanfo {

constexpr unsigned max_threads = 256;

// The CPUs this process may run on (its affinity mask, so that taskset
// limits it), at least 1.
unsigned available_cpus();

struct thread_choice {
    unsigned threads = 1;
    std::string warning; // empty, or why the setting was not used
};

// The thread count for a run: setting (ZANFO_THREADS, or null when it is not
// set) when it is a decimal number from 1 to max_threads, otherwise cpus
// (at most max_threads), with a warning for a setting that was not used.
thread_choice choose_threads(const char* setting, unsigned cpus);

} // namespace zanfo
