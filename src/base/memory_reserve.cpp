#include "base/memory_reserve.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>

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

} // namespace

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
