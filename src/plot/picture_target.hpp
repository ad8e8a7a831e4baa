#pragma once
// The picture takes the place of the file of its name. Named as one of the
// files of the run it draws (the script, the comparison file, the data file
// the script names), it would take that file's place; a name that is a link
// to one of them is as surely a slip, and is refused too.
#include <filesystem>

#include "plot/plot_script.hpp"

namespace zanfo::plot {

// Fails, naming the file, when picture is one of the run's files by device
// and inode: the same name, a hard link or a symbolic link. A picture that
// does not exist yet passes.
void check_picture_target(const std::filesystem::path& picture, const plot_script& script,
                          const std::filesystem::path& script_path,
                          const std::filesystem::path& comparison_path);

} // namespace zanfo::plot
