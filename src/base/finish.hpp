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
    std::string reason;  // for standard error, in lines without "zanfo: "; may be empty
};

[[noreturn]] inline void finish(std::string_view message) {
    throw run_end{std::string(message), {}};
}

// A failure whose message the format fixes, with what the user needs beyond
// it: what was expected and what was found, one or more lines.
[[noreturn]] inline void finish(std::string_view message, std::string_view reason) {
    throw run_end{std::string(message), std::string(reason)};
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
