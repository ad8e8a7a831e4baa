#pragma once
#include <ostream>

#include "driver/run_state.hpp"

namespace zanfo {

// Second pass: writes ZANFO.OUT ("Ydata,Yfit" and one "%G,%G" line per
// observation), gathers the range and sums of state.stats, then closes
// ZANFO.OUT and the data stream.
void compare_fit(run_state& state, std::ostream& console);

// Turns the sums into bias, rms, Yrms and F-value and prints the summary
// line; a singular data set ends the run.
void fit_statistics(run_state& state, std::ostream& console);

} // namespace zanfo
