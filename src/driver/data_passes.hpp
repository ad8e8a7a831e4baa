#pragma once
#include <ostream>

#include "driver/run_state.hpp"

namespace zanfo {

// First pass: the normal equations of every observation, in file order, and
// the counts of lines and points.
void first_pass(run_state& state, std::ostream& console);

// Second pass: ZANFO.OUT, one line per observation, and the sums of the
// statistics; then ZANFO.OUT and the data stream are closed.
void comparison_pass(run_state& state, std::ostream& console);

} // namespace zanfo
