#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.hpp"

namespace zanfo::test {

struct run_result {
    std::string console;
    std::string errors; // standard error
    int status = -1;
    bool timed_out = false;
};

// A whole run in this process, in the current directory; with options, on
// that many threads and pieces.
run_result run_in_process(const std::vector<std::string>& args);
run_result run_in_process(const std::vector<std::string>& args, const zanfo::fit_options& options);

// The real binary as a child process in the current directory, its standard
// output and standard error captured; killed after timeout_seconds.
run_result run_binary(const std::vector<std::string>& args, int timeout_seconds = 60);

// The path of the built zanfo, for a test that has to start it some other way.
extern const char* const zanfo_binary;

// The banner every run prints first.
extern const char* const banner;

// The files a run writes into the current directory.
inline constexpr const char* result_files[] = {"ZANFO.OUT", "ZANFO.COD", "ZANFO.PLT"};

// The console text with which a failed run ends: an empty line, the message
// and the closing line.
std::string failure(const std::string& message);

// Whether a console report ends as a failed run's does, whatever its message.
bool ends_as_failure(std::string_view console);

} // namespace zanfo::test
