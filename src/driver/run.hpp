#pragma once
#include <cstddef>
#include <ostream>
#include <span>

#include "base/progress.hpp"

namespace zanfo {

// One whole run: the command line (argv, program name first) in, the console
// report out. errors takes what goes beyond the report, one "zanfo: " line
// per finding. Returns the exit status, 0 or 1.
int run(std::span<char* const> args, std::ostream& console, std::ostream& errors);

// How a run reads its data file; the results are the same to the bit
// whatever these are.
struct run_options {
    unsigned threads = 0;       // 0: ZANFO_THREADS, or else every CPU the process may use
    std::size_t piece_size = 0; // bytes of the file a thread takes at once; 0: the default
    progress_observer* observer = nullptr; // told how far the passes are; may stop the run
};
int run(std::span<char* const> args, std::ostream& console, std::ostream& errors,
        const run_options& options);

// run() on the process's standard output, written through a checked
// console, and standard error.
int run_on_standard_streams(std::span<char* const> args);

} // namespace zanfo
