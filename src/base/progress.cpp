/*
 * Works out how far a pass has come and, for a stopped run, puts that into the reason handed to
 * finish.
 */
#include "base/progress.hpp"

#include <string>

#include "base/finish.hpp"

namespace zanfo {

// Whole percent, rounded down, so that "100%" is only said of a pass that
// took everything.
int percent_done(const pass_progress& progress) {
    // An empty pass counts as complete, which also keeps zero out of the division.
    if (progress.total == 0) return 100;
    if (progress.done >= progress.total) return 100;
    return static_cast<int>(static_cast<double>(progress.done) * 100.0 /
                            static_cast<double>(progress.total));
}

void end_stopped_run(const pass_progress& progress) {
    std::string reason = "the run was stopped in pass " + std::to_string(progress.pass) + " of " +
                         std::to_string(progress.passes);
    // Without a total the percentage would read 100, so the reason then names only the pass.
    if (progress.total > 0)
        reason += ", at " + std::to_string(percent_done(progress)) + "% of the " +
                  (progress.unit == progress_unit::rows ? "rows" : "data file");
    reason += "; every result file is as it was";
    finish("run stopped", reason);
}

} // namespace zanfo
