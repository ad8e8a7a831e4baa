#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "driver/run_state.hpp"

namespace zanfo {

// The 54 lines of ZANFO.PLT: the heading of the fit, the range of the values,
// the exact-fit diagonal and the 95% band of half-width t95(points - terms)
// times rms around it.
std::string plot_text(const fit_setup& setup, std::int64_t points, const fit_stats& stats);

// Announces, writes and closes ZANFO.PLT.
void write_plot(const run_state& state, std::ostream& console);

} // namespace zanfo
