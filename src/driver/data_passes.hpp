#pragma once
// The two passes over the data. The file is cut into pieces that are read
// and scanned (in the second pass also evaluated and written as text) at
// once, and taken in file order, so that every sum adds its terms in the
// order of the lines, ZANFO.OUT holds its lines in that order, and the
// first line in the file that ends a pass decides. One thread runs the
// same pieces one after the other.
#include <ostream>
#include <string>

#include "base/result_file.hpp"
#include "driver/pass_plan.hpp"
#include "driver/run_state.hpp"

namespace zanfo {

// Where the second pass writes ZANFO.OUT: into the current directory, into
// another folder, or nowhere.
struct comparison_target {
    bool write = true;
    std::string folder; // empty: the current directory
};

// First pass: the normal equations of every observation, in file order, and
// the counts of lines and points; the notes on its lines go to errors.
void first_pass(run_state& state, std::ostream& console, std::ostream& errors,
                const pass_options& options = {});

// Second pass: ZANFO.OUT, one line per observation, and the sums of the
// statistics; then ZANFO.OUT and the data file are closed. A data file
// that changed since it was opened, or that no longer gives the points of
// the first pass, ends the run. The sums start afresh, so a pass can be
// made again to write ZANFO.OUT elsewhere. Says how ZANFO.OUT was put in
// place (nothing when not written).
file_written comparison_pass(run_state& state, std::ostream& console, std::ostream& errors,
                             const pass_options& options = {},
                             const comparison_target& target = {});

} // namespace zanfo
