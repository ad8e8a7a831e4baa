#pragma once
// The two passes on several threads: pieces of the data file are read and
// scanned (pass 2: also evaluated and written as text) at once, and taken in
// file order, so that every sum adds its terms in the order of the lines,
// ZANFO.OUT holds its lines in that order, and the first line in the file
// that ends a pass decides, with the messages and counts of one thread.
#include <ostream>

#include "driver/data_passes.hpp"
#include "driver/run_state.hpp"
#include "writers/write_comparison.hpp"

namespace zanfo {

// The loop of first_pass: the normal equations, the ranges, the notes,
// state.lines and state.points; ends the run where that pass would.
void parallel_first_pass(run_state& state, std::ostream& console, std::ostream& errors,
                         const pass_options& options);

// The loop of comparison_pass: the lines of out, state.sums and the check of
// the printed coefficients; ends the run where that pass would.
void parallel_comparison_pass(run_state& state, comparison_writer& out, std::ostream& console,
                              std::ostream& errors, const pass_options& options);

} // namespace zanfo
