#pragma once
// The two passes over the data. The file is cut into pieces that are read
// and scanned (in the second pass also evaluated and written as text) at
// once, and taken in file order, so that every sum adds its terms in the
// order of the lines, ZANFO.OUT holds its lines in that order, and the
// first line in the file that ends a pass decides. One thread runs the
// same pieces one after the other.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "assess/influence.hpp"
#include "base/finding.hpp"
#include "base/result_file.hpp"
#include "driver/run_state.hpp"
#include "fit/schedule.hpp"

namespace zanfo {

// Where the second pass writes ZANFO.OUT: into the current directory, into
// another folder, or nowhere.
struct comparison_target {
    bool write = true;
    std::string folder; // empty: the current directory
};

// What the first pass gathers: the normal equations of every observation in
// file order (terms x terms, row-major, and the right-hand side), the lines
// read, the points taken and their ranges.
struct normal_sums {
    std::vector<double> matrix;
    std::vector<double> rhs;
    std::int64_t lines = 0;
    std::int64_t points = 0;
    data_ranges ranges;
    // The data end inside the source (a "$" line, a line that begins with a
    // NUL, a Ctrl-Z): nothing after it is read, in a later part either.
    bool ends_data = false;
};
// First pass: the normal sums of the source's points; the notes on its
// lines go to findings, and too few points for the terms end the run.
normal_sums first_pass(run_state& state, std::ostream& console, finding_sink& findings,
                       const pass_options& options = {});
// The first pass in two steps, for a source that is one part of the data
// (on a cluster's worker): the sums of the source alone, its notes and
// early end left in state; then, on the sums of every part, the notes
// said, the count of lines and points, and too few points end the run.
normal_sums sums_of_source(run_state& state, std::ostream& console, finding_sink& findings,
                           const pass_options& options = {});
void end_first_pass(run_state& state, const normal_sums& gathered, std::ostream& console,
                    finding_sink& findings);

// What the second pass gathers: the sums of the statistics, the lines read,
// where the code file's coefficients stray furthest from the fit, and how
// ZANFO.OUT was put in place.
struct comparison_totals {
    comparison_sums sums;
    std::int64_t lines = 0;
    printed_deviation worst_printed;
    // The candidate lines of what one reading does to the fit: on the heap,
    // as the stack may have no room left to grow by them when memory runs out.
    std::unique_ptr<influence_watch> influence = std::make_unique<influence_watch>();
    file_written written;
};

// Second pass: ZANFO.OUT, one line per observation, and its totals; then
// ZANFO.OUT and the data file are closed. A data file that changed since it
// was opened, or that no longer gives the points of the first pass, ends
// the run. The pass changes nothing of the run, so it can be made again to
// write ZANFO.OUT elsewhere.
comparison_totals comparison_pass(run_state& state, std::ostream& console, finding_sink& findings,
                                  const pass_options& options = {},
                                  const comparison_target& target = {});

} // namespace zanfo
