/*
 * Starts the comparison file: announces it, creates it through the result_file member and writes
 * the heading that must precede all added lines.
 */
#include "writers/write_comparison.hpp"

#include <ostream>

#include "base/result_path.hpp"

namespace zanfo {

void comparison_writer::create(std::span<const file_identity> data_files, std::ostream& console,
                               const std::string& folder) {
    console << "see file ZANFO.OUT for comparison of fit with data\n";
    out_.create(result_path(folder, "ZANFO.OUT").c_str(), data_files);
    out_.write("Ydata,Yfit\n");
}

} // namespace zanfo
