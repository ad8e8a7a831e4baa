#pragma once
#include <string>
#include <string_view>

namespace zanfo {

// Carries the end of the run up to run(). It deliberately is not a
// std::exception, so a handler meant for other errors cannot swallow it.
struct run_end {
    std::string message; // empty: normal end
};

[[noreturn]] inline void finish(std::string_view message) { throw run_end{std::string(message)}; }

} // namespace zanfo
