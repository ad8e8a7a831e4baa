#pragma once
// Whether a plot script and the comparison file it names come from one run
// of the fitter. A run that fails after ZANFO.OUT leaves the ZANFO.PLT of an
// earlier run beside it; drawn together, the two would show a fit that never
// was.
#include <filesystem>

#include "plot/plot_script.hpp"
#include "plot/point_set.hpp"

namespace zanfo::plot {

// Fails, saying which file is stale or incomplete, when what the script
// states does not hold for the observations read from the comparison file.
void check_same_run(const plot_script& script, const std::filesystem::path& script_path,
                    const point_set& points, const std::filesystem::path& comparison_path);

} // namespace zanfo::plot
