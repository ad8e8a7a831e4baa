#pragma once
#include <string>
#include <vector>

namespace zanfo::test {

struct run_result {
    std::string console;
    std::string errors; // in-process runs only
    int status = -1;
    bool timed_out = false;
};

// A whole run in this process, in the current directory.
run_result run_in_process(const std::vector<std::string>& args);

// The real binary as a child process in the current directory, its standard
// output captured; killed after timeout_seconds.
run_result run_binary(const std::vector<std::string>& args, int timeout_seconds = 60);

// The banner every run prints first.
extern const char* const banner;

} // namespace zanfo::test
