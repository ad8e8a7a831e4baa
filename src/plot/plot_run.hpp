#pragma once
#include <filesystem>
#include <ostream>
#include <span>
#include <string_view>

namespace zanfo::plot {

// zanfo-plot [PLOTFILE [SVGFILE]]: the picture of a plot script and the
// comparison file it names. argv with the program name first; the one line
// of a success goes to out, usage and failures to err. Returns the exit
// status: 0, or 1 after any failure, when no picture is written.
int plot_run(std::span<char* const> args, std::ostream& out, std::ostream& err);

// Writes the whole text or nothing: through a file beside the target that
// then replaces it, so a failure leaves any earlier picture as it was.
void write_picture(const std::filesystem::path& path, std::string_view text);

} // namespace zanfo::plot
