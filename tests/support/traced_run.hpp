#pragma once
// The real binary run under ptrace, held at a chosen system call on its
// data file while the test changes that file: a change made at a known
// point of the run, the same every time.
#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace zanfo::test {

enum class data_file_call {
    first_read,  // before the first read of the data file: during pass 1
    second_pass, // before the second pass reads the file's start: between the passes
};

enum class file_change {
    append,    // text added at the end
    overwrite, // text written over the file's start
    truncate,  // the file becomes text
};

struct traced_result {
    program_result run;
    bool traced = false; // false when this system gives no way to trace a child
    bool held = false;   // the call was met and the change made
};

// Runs the binary with args in the current directory. When the run enters
// the call on the file at data_path, appends text to that file (or, with
// as how says) and lets the run go on.
traced_result run_binary_changing_data(const std::vector<std::string>& args,
                                       const std::string& data_path, data_file_call call,
                                       const std::string& text,
                                       file_change how = file_change::append);

} // namespace zanfo::test
