#pragma once
// How a pass over the data ends: the line, read error or fitted value that
// ends the run, data that end before their file, and a file that changed
// while the run read it. The passes take their pieces in file order and
// hand the one that ended them here, with the messages and notes of a
// reading line after line.
#include <cstdint>
#include <ostream>

#include "base/finding.hpp"
#include "driver/run_state.hpp"
#include "input/piece_lines.hpp"

namespace zanfo {

enum class pass { first, comparison };

// The end of a pass where the piece taken last ended it, its lines counted
// from lines_before; ends the run where the pass fails. A failure of the
// comparison pass, or a refused line of the first, is said as a change of
// the file when the file changed.
void end_pass_at(const piece_outcome& outcome, std::int64_t lines_before, pass which,
                 run_state& state, std::ostream& console, finding_sink& findings);

// Ends the run when the data file no longer reads as it did: its stamp
// moved, or the second reading met points_met points where the first met
// another count.
void end_if_changed(const run_state& state, std::int64_t points_met);

// The notes of the first pass so far on errors, then none.
void report_pass_notes(run_state& state, finding_sink& findings);

} // namespace zanfo
