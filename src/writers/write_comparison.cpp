#include "writers/write_comparison.hpp"

#include <ostream>

namespace zanfo {

void comparison_writer::create(const std::optional<file_identity>& data_file,
                               std::ostream& console) {
    console << "see file ZANFO.OUT for comparison of fit with data\n";
    out_.create("ZANFO.OUT", data_file);
    out_.write("Ydata,Yfit\n");
}

} // namespace zanfo
