#pragma once
#include <string>
#include <vector>

#include "plot/plot_script.hpp"

namespace zanfo::plot {

struct axis_tick {
    double value = 0.0;
    std::string label; // the value's "%G" text
};

// Round values, 1, 2 or 5 times a power of ten, inside the range of an axis
// of length pixels: the finest step whose labels do not crowd each other and
// all read differently (six digits cannot tell apart the ticks of a range far
// narrower than its values). When no step gives two ticks, the two ends of the
// range are the ticks.
std::vector<axis_tick> axis_ticks(const value_range& range, double length, bool across);

} // namespace zanfo::plot
