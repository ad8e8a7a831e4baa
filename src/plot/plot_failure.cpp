/*
 * Builds the messages for bad input: one function joins place, expectation and finding and throws
 * them as a plot_failure, the other makes a line of input fit to be the finding.
 */
#include "plot/plot_failure.hpp"

namespace zanfo::plot {

void fail_at(std::string_view file, std::int64_t line, std::string_view expected,
             std::string_view found) {
    std::string message(file);
    if (line > 0) {
        message += " line ";
        message += std::to_string(line);
    }
    message += ": expected ";
    message += expected;
    message += ", found ";
    message += found;
    throw plot_failure{message};
}

std::string quoted_line(std::string_view line) {
    constexpr std::size_t shown = 60;
    std::string text = "\"";
    for (std::size_t i = 0; i < line.size() && i < shown; ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte.
        const auto c = static_cast<unsigned char>(line[i]);
        text += c < 0x20 || c == 0x7f ? '?' : line[i];
    }
    if (line.size() > shown) text += "...";
    text += '"';
    return text;
}

} // namespace zanfo::plot
