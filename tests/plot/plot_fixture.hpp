#pragma once
// Runs of the fitter that leave a ZANFO.PLT and ZANFO.OUT to draw, and the
// viewer run in this process.
#include <string>
#include <vector>

#include "plot/plot_script.hpp"
#include "plot/point_set.hpp"
#include "plot/svg_picture.hpp"

namespace zanfo::test {

// A straight line with scatter of a few units over 0 to 100: its band is
// wide enough to see.
std::string scattered_line_data(int points);

// Writes data to name in the current directory and fits it (two columns,
// order 1); fails the test when the fit does not end normally.
void fit_scattered_line(const std::string& name, int points);

struct plot_result {
    std::string out;
    std::string err;
    int status = -1;
};
plot_result run_plot(const std::vector<std::string>& args);

// A script and its comparison file read as zanfo-plot reads them, and where
// the picture puts them.
struct run_files {
    plot::plot_script script;
    plot::point_set points;
    plot::picture_layout layout;
};
run_files read_run(const std::string& script_path = "ZANFO.PLT");

// Files of the current folder whose names mark them as the viewer's
// temporary pictures: none may stay behind.
std::size_t temporary_files();

// The observations of a comparison file.
std::vector<plot::plot_point> comparison_points(const std::string& path);

} // namespace zanfo::test
