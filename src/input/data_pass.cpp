/*
 * Reads data lines until one gives a complete observation, which is left in the run state.
 */
#include "input/data_pass.hpp"

#include <cstdio>

#include "base/finish.hpp"
#include "input/scan_number.hpp"

namespace zanfo {

bool next_observation(run_state& state, std::ostream& console) {
    std::string_view line;
    for (;;) {
        const line_status status = state.data.read_line(line);
        if (status == line_status::read_error) finish("can't read data file");
        if (status == line_status::end_of_data) return false;
        // Counted before the skips below, so the number in the error message includes the lines
        // starting with *.
        ++state.lines;
        if (!line.empty() && line[0] == '*') continue;
        // Ends the data just as the end of the file does.
        if (!line.empty() && line[0] == '$') return false;
        const slot_mask filled = scan_terminated_data_line(line, state.Y, state.X, state.Y_text);
        const slot_mask needed = needed_slots(state.setup.Nc);
        // Extra filled slots are accepted; one needed slot missing is an error.
        if ((filled & needed) == needed) return true;
        console << line << '\n';
        std::snprintf(state.line_buffer.data(), state.line_buffer.size(), "scan error on line %lld",
                      static_cast<long long>(state.lines));
        finish(state.line_buffer.data());
    }
}

} // namespace zanfo
