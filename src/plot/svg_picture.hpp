#pragma once
// The picture: a square plot of the fitted value (up) against the data value
// (across) over the script's range, in the units of Y.
#include <string>

#include "plot/plot_script.hpp"
#include "plot/point_set.hpp"

namespace zanfo::plot {

constexpr int picture_width = 800;
constexpr int picture_height = 860;
// The plot area, in pixels from the top left corner of the picture; a density
// cell is plot_size / density_cells pixels square.
constexpr double plot_left = 110.0;
constexpr double plot_top = 60.0;
constexpr double plot_size = 640.0;

// Colours that the browser test looks for.
inline constexpr const char* diagonal_colour = "#c8102e";
inline constexpr const char* band_colour = "#f6d7a7";
inline constexpr const char* point_colour = "#1f4e9c";
constexpr double point_radius = 2.5;

// Where a data value lies across and a fitted value up, in pixels.
inline double pixel_x(double value, const value_range& data) {
    return plot_left + axis_fraction(value, data) * plot_size;
}
inline double pixel_y(double value, const value_range& fitted) {
    return plot_top + plot_size - axis_fraction(value, fitted) * plot_size;
}

// The whole SVG document.
std::string svg_picture(const plot_script& script, const point_set& points);

} // namespace zanfo::plot
