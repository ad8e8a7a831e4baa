#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "base/file_identity.hpp"
#include "base/result_file.hpp"

namespace zanfo {

// What ZANFO.PLT states of a run.
struct plot_values {
    std::string_view data_path; // as printed: upper-cased
    int Nc = 0;
    int No = 0;
    int terms = 0;
    double Ymin = 0.0;
    double Ymax = 0.0;
    double band = 0.0; // half-width of the 95% band: t95(points - terms) * rms
};

// The 54 lines of ZANFO.PLT: the heading of the fit, the range of the values,
// the exact-fit diagonal and the band around it.
std::string plot_text(const plot_values& values);

// Announces, writes and closes ZANFO.PLT, in folder or else the current
// directory; refuses to replace the data file. Says how the file was put
// in place.
[[nodiscard]] file_written write_plot(const plot_values& values,
                                      std::span<const file_identity> data_files,
                                      std::ostream& console, const std::string& folder = {});

} // namespace zanfo
