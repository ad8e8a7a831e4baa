/*
 * Finds how many CPUs the process may use, and turns a setting's text and a CPU count into a
 * thread count, falling back to the clamped CPU count with a warning.
 */
#include "base/thread_count.hpp"

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zanfo {

unsigned available_cpus() {
    // A mask as large as the kernel's own, for machines with more than
    // CPU_SETSIZE CPUs.
    for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        // The call fails while the mask is smaller than the kernel's, so each failure frees the
        // set and doubles the size, up to 65536 CPUs.
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count > 0 ? static_cast<unsigned>(count) : 1u;
        }
        CPU_FREE(set);
    }
    return 1;
}

thread_choice choose_threads(const char* setting, unsigned cpus) {
    thread_choice choice;
    choice.threads = std::clamp(cpus, 1u, max_threads);
    if (setting == nullptr) return choice;
    unsigned value = 0;
    bool valid = *setting != '\0';
    for (const char* c = setting; valid && *c != '\0'; ++c) {
        valid = *c >= '0' && *c <= '9';
        if (valid) value = value * 10 + static_cast<unsigned>(*c - '0');
        // Checked after each digit, so value peaks at 2569 (256, then a 9) and cannot wrap,
        // however long the text.
        valid = valid && value <= max_threads;
    }
    if (valid && value >= 1) {
        choice.threads = value;
    } else {
        // An empty text and "0" also end here.
        choice.warning = "ZANFO_THREADS=" + std::string(setting).substr(0, 40) +
                         " is not a thread count from 1 to " + std::to_string(max_threads) +
                         "; using " + std::to_string(choice.threads);
    }
    return choice;
}

} // namespace zanfo
