#pragma once
#include <string>
#include <vector>

namespace zanfo::test {

struct program_result {
    std::string out;
    std::string err;
    int status = -1; // -1 when it did not exit by itself
    bool timed_out = false;
};

// argv[0] is the program's path; environment entries "NAME=value" are added
// to this process's environment or replace its values. Killed after
// timeout_seconds.
program_result run_program(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment = {},
                           int timeout_seconds = 60);

} // namespace zanfo::test
