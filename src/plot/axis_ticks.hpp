#pragma once
#include <string>
#include <vector>

#include "plot/plot_script.hpp"

namespace zanfo::plot {

struct axis_tick {
    double value = 0.0;
    std::string label; // the value's "%G" text
};

// The part of an axis's length left free at either end, so that no mark at
// the end of the range sits on the frame.
constexpr double axis_margin = 0.04;
// The size of the tick labels, in pixels: the smallest text of the picture.
constexpr double tick_font = 12.0;

// Of a range of no width, the margin on either side as a part of its value.
constexpr double zero_width_margin = 1e-5;

// The range of an axis over the values of range: the range and a margin of
// axis_margin of its width on either side; a range of no width gets
// zero_width_margin of its value (or a tiny margin around 0).
value_range padded_axis(const value_range& range);

// Round values, 1, 2 or 5 times a power of ten, inside the range of an axis
// of length pixels: the finest step whose labels do not crowd each other and
// all read differently (six digits cannot tell apart the ticks of a range far
// narrower than its values). When no step gives two ticks, the two ends of the
// range are the ticks, or only its low end when their labels would read the same.
std::vector<axis_tick> axis_ticks(const value_range& range, double length, bool across);

} // namespace zanfo::plot
