#include "plot/axis_ticks.hpp"

#include <algorithm>
#include <cmath>

#include "base/format_number.hpp"
#include "plot/point_set.hpp"
#include "plot/text_fit.hpp"

namespace zanfo::plot {
namespace {

std::string label_of(double value) {
    char text[number_text_size];
    return {text, format_number(value, text)};
}

// Labels across are centred under their ticks and need their width; labels up
// stand beside them and need a line's height.
double min_gap(const std::vector<axis_tick>& ticks, bool across) {
    if (!across) return 2.4 * tick_font;
    double widest = 0;
    for (const axis_tick& t : ticks) widest = std::max(widest, text_width(t.label, tick_font));
    return widest + tick_font;
}

bool labels_differ(const std::vector<axis_tick>& ticks) {
    for (std::size_t i = 1; i < ticks.size(); ++i)
        if (ticks[i].label == ticks[i - 1].label) return false;
    return true;
}

// The two ends, or one of them when six digits cannot tell them apart.
std::vector<axis_tick> ends_of(const value_range& range) {
    std::vector<axis_tick> ends{{range.low, label_of(range.low)}};
    const std::string high = label_of(range.high);
    if (high != ends.front().label) ends.push_back({range.high, high});
    return ends;
}

} // namespace

value_range padded_axis(const value_range& range) {
    double margin = (range.high / 2 - range.low / 2) * (2 * axis_margin);
    // Values that agree to their six digits: the axis reaches as far as
    // their last digit could, with the value in its middle.
    if (margin == 0) margin = std::max(std::fabs(range.low) * zero_width_margin, 1e-300);
    value_range axis{range.low - margin, range.high + margin};
    // Near the largest double the margin does not fit; the range itself does.
    if (!std::isfinite(axis.low)) axis.low = range.low;
    if (!std::isfinite(axis.high)) axis.high = range.high;
    return axis;
}

std::vector<axis_tick> axis_ticks(const value_range& range, double length, bool across) {
    // Halved like axis_fraction, so that a range of nearly twice the largest
    // double still has a finite width.
    const double half_width = range.high / 2 - range.low / 2;
    if (!(half_width > 0) || !std::isfinite(half_width)) return {};
    constexpr double multiples[] = {1.0, 2.0, 5.0};
    // From a step of a hundredth of the width up to the whole width.
    const int first_power = static_cast<int>(std::floor(std::log10(half_width))) - 2;
    for (int power = first_power; power <= first_power + 4; ++power) {
        for (const double multiple : multiples) {
            const double step = multiple * std::pow(10.0, power);
            if (!std::isfinite(step) || step <= 0) continue;
            const double first = std::ceil(range.low / step);
            const double last = std::floor(range.high / step);
            if (!(last - first < 12)) continue; // also refuses NaN
            if (last < first + 1) return ends_of(range);
            // Counted with an integer: next to 1e16 a double counter stops moving.
            const auto count = static_cast<int>(last - first) + 1;
            std::vector<axis_tick> ticks;
            for (int i = 0; i < count; ++i) {
                const double value = (first + i) * step;
                ticks.push_back({value, label_of(value)});
            }
            const double gap = step / 2 / half_width * length;
            if (gap >= min_gap(ticks, across) && labels_differ(ticks)) return ticks;
        }
    }
    return ends_of(range);
}

} // namespace zanfo::plot
