#pragma once
#include <ostream>
#include <span>

namespace zanfo {

// One whole run: the command line (argv, program name first) in, the console
// report out. errors takes what goes beyond the report, one "zanfo: " line
// per finding. Returns the exit status, 0 or 1.
int run(std::span<char* const> args, std::ostream& console, std::ostream& errors);

// run() on the process's standard output, written through a checked
// console, and standard error.
int run_on_standard_streams(std::span<char* const> args);

} // namespace zanfo
