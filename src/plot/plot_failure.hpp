#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zanfo::plot {

// Carries a failure up to plot_run(), which prints it once and writes no
// picture. Like the fitter's run_end it is no std::exception, so nothing meant
// for other errors catches it on the way.
struct plot_failure {
    std::string message;
};

// "FILE line N: expected WHAT, found TEXT": where the input went wrong and what
// would have been right there. Line 0 leaves the line out.
[[noreturn]] void fail_at(std::string_view file, std::int64_t line, std::string_view expected,
                          std::string_view found);

// The found text of a line as it may be shown on a console: quoted, control
// bytes as '?', cut after 60 characters.
std::string quoted_line(std::string_view line);

} // namespace zanfo::plot
