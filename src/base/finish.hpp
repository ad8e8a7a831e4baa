#pragma once
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace zanfo {

// Carries the end of the run up to run(). It deliberately is not a
// std::exception, so a handler meant for other errors cannot swallow it.
struct run_end {
    std::string message; // empty: normal end
    std::string reason;  // the system's account of a failed call, for standard error; may be empty
};

[[noreturn]] inline void finish(std::string_view message) {
    throw run_end{std::string(message), {}};
}

// A failed system call: the message as the report shows it, and "what:
// strerror(error)" as the reason.
[[noreturn]] inline void finish(std::string_view message, std::string_view what, int error) {
    std::string reason(what);
    reason += ": ";
    reason += std::strerror(error);
    throw run_end{std::string(message), std::move(reason)};
}

} // namespace zanfo
