#pragma once
// How far a long run has come, for a surface that shows it (the command
// line's line on a terminal, a Python callback, the page's bar), and the
// one way for that surface to stop the run: Ctrl-C, a cancel button. The
// passes tell an observer once per piece, on the thread that takes the
// pieces in order, so that a run without one pays a test per piece and an
// observer needs no lock of its own against the passes.
#include <cstdint>

namespace zanfo {

enum class progress_unit {
    bytes, // of a data file
    rows,  // of point arrays
};

struct pass_progress {
    int pass = 1; // 1: the pass that forms the sums, 2: the one that compares the fit
    int passes = 2;
    std::uint64_t done = 0; // 0 as a pass starts, then after each piece taken
    std::uint64_t total = 0;
    progress_unit unit = progress_unit::bytes;
};

class progress_observer {
  public:
    // False stops the run, which then ends as a failed one: status 1, a
    // reason, and every result file as it was.
    virtual bool on_progress(const pass_progress& progress) = 0;

    // A look between two items of a pass's work (a piece read, a piece
    // taken into a lane), on whichever thread does them, on several at
    // once: for an observer that can ask for the stop only from one thread
    // of its own (Python runs signal handlers on its main thread alone),
    // which on several threads may go long without taking a piece in order.
    // The stop itself is asked for at the next on_progress.
    virtual void between_items() {}

    virtual ~progress_observer() = default;
};

// Of the pass's total, rounded down: 100 only once all is taken.
int percent_done(const pass_progress& progress);

// The end of a run whose observer asked for the stop at progress.
[[noreturn]] void end_stopped_run(const pass_progress& progress);

// Tells observer (may be null) where a pass is; an observer that asks for
// the stop ends the run there.
inline void tell_progress(progress_observer* observer, const pass_progress& progress) {
    if (observer == nullptr) return;
    if (!observer->on_progress(progress)) [[unlikely]]
        end_stopped_run(progress);
}

} // namespace zanfo
