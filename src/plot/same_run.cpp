#include "plot/same_run.hpp"

#include <string>
#include <system_error>

#include "base/format_number.hpp"
#include "plot/plot_failure.hpp"

namespace zanfo::plot {
namespace {

// Where the fitter's range of the values starts: a bound that no value
// reached stays at its start.
constexpr double range_start = 1e30;

std::string number_text(double value) {
    char text[number_text_size];
    return {text, format_number(value, text)};
}

// What the comparison file holds that the script rules out, or nothing.
// The fitter writes both files from the same doubles in the same six-digit
// text, and rounding keeps their order, so the smallest and the largest
// value of the comparison file are the script's range to the last digit.
std::string mismatch_of(const plot_script& script, const point_set& points) {
    if (points.observations() < script.fit.terms)
        return std::to_string(points.observations()) +
               (points.observations() == 1 ? " observation" : " observations") +
               ", fewer than the " + std::to_string(script.fit.terms) + " terms of the fit";
    const value_range& stated = script.data;
    const value_range& held = points.values();
    const bool low_agrees =
        held.low <= held.high &&
        (held.low == stated.low || (stated.low == range_start && held.low > stated.low));
    const bool high_agrees =
        held.low <= held.high &&
        (held.high == stated.high || (stated.high == -range_start && held.high < stated.high));
    if (low_agrees && high_agrees) return {};
    if (held.low > held.high) return "no value that is a number";
    return "values from " + number_text(held.low) + " to " + number_text(held.high) +
           ", where the script's range is " + number_text(stated.low) + " to " +
           number_text(stated.high);
}

// The one of two files written later, or false when that cannot be told.
bool is_newer(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ea, eb;
    const auto time_a = std::filesystem::last_write_time(a, ea);
    const auto time_b = std::filesystem::last_write_time(b, eb);
    return !ea && !eb && time_a > time_b;
}

} // namespace

void check_same_run(const plot_script& script, const std::filesystem::path& script_path,
                    const point_set& points, const std::filesystem::path& comparison_path) {
    const std::string mismatch = mismatch_of(script, points);
    if (mismatch.empty()) return;
    // A run writes the comparison file before the script: a comparison file
    // written after the script is from a later run, which did not get as far.
    if (is_newer(comparison_path, script_path))
        throw plot_failure{"stale plot script " + script_path.string() + ": it is older than " +
                           comparison_path.string() + ", which holds " + mismatch +
                           "; run zanfo again"};
    throw plot_failure{"stale or incomplete comparison file " + comparison_path.string() +
                       ": it holds " + mismatch + "; run zanfo again"};
}

} // namespace zanfo::plot
