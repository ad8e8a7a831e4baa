#pragma once
#include <ostream>

#include "driver/run_state.hpp"

namespace zanfo {

// First pass: the normal equations of every observation, in file order, and
// the counts of lines and points; the notes on its lines go to errors.
void first_pass(run_state& state, std::ostream& console, std::ostream& errors);

// Second pass: ZANFO.OUT, one line per observation, and the sums of the
// statistics; then ZANFO.OUT and the data stream are closed. A data file
// that changed since it was opened, or that no longer gives the points of
// the first pass, ends the run.
void comparison_pass(run_state& state, std::ostream& console, std::ostream& errors);

} // namespace zanfo
