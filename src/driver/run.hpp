#pragma once
#include <cstddef>
#include <ostream>
#include <span>

#include "driver/fit_options.hpp"

namespace zanfo {

// One whole run: the command line (argv, program name first) in, the console
// report out. errors takes what goes beyond the report, one "zanfo: " line
// per finding. Returns the exit status, 0 or 1.
int run(std::span<char* const> args, std::ostream& console, std::ostream& errors);

// With the options a run reads its data file with, as it would take them
// from the environment.
int run(std::span<char* const> args, std::ostream& console, std::ostream& errors,
        const fit_options& options);

// run() on the process's standard output, written through a checked
// console, and standard error.
int run_on_standard_streams(std::span<char* const> args);

} // namespace zanfo
