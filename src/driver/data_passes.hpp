#pragma once
#include <ostream>

#include "driver/run_state.hpp"

namespace zanfo {

// The next observation of the current pass into state.Y and state.X; false
// at the end of the data (end of file, a "$" line, or a line starting with
// a NUL). Counts every line read in state.lines. A data line that does not
// scan is echoed and ends the run.
bool next_observation(run_state& state, std::ostream& console);

// First pass: the normal equations of every observation, in file order, and
// the counts of lines and points.
void first_pass(run_state& state, std::ostream& console);

// Second pass: ZANFO.OUT, one line per observation, and the sums of the
// statistics; then ZANFO.OUT and the data stream are closed.
void comparison_pass(run_state& state, std::ostream& console);

} // namespace zanfo
