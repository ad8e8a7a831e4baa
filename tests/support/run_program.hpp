#pragma once
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace zanfo::test {

struct program_result {
    std::string out;
    std::string err;
    int status = -1; // -1 when it did not exit by itself
    bool timed_out = false;
};

// What the child is given before the program starts: limits as a shell's
// ulimit sets them, and another user to run as (which needs root).
struct child_setup {
    std::optional<rlim_t> file_size;     // RLIMIT_FSIZE, with SIGXFSZ at its default action
    std::optional<rlim_t> address_space; // RLIMIT_AS
    std::optional<uid_t> user;           // with group, and no supplementary groups
    gid_t group = 0;
};

// argv[0] is the program's path; environment entries "NAME=value" are added
// to this process's environment or replace its values. Killed after
// timeout_seconds.
program_result run_program(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment = {},
                           int timeout_seconds = 60, const child_setup& setup = {});

} // namespace zanfo::test
