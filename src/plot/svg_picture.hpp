#pragma once
// The picture: the main panel, the fitted value (up) against the data value
// (across), and under it the residual panel, data minus fitted value against
// the same data value, both in the units of Y. Below them the legend, the
// caption and, for a density, its shade scale.
#include <string>
#include <vector>

#include "plot/plot_script.hpp"
#include "plot/point_set.hpp"

namespace zanfo::plot {

constexpr int picture_width = 800;
// The panels, in pixels from the left edge of the picture; a density cell is
// plot_width / density_cells pixels wide.
constexpr double plot_left = 140.0;
constexpr double plot_width = 605.0;
constexpr double main_height = 605.0;
constexpr double residual_height = 190.0;
constexpr double panel_gap = 26.0;
// The least the band shows beyond the fitted line on either side of it, in
// pixels: a narrower band is drawn this wide and the legend says so.
constexpr double least_band_pixels = 4.5;

// Colours that the browser test looks for.
inline constexpr const char* diagonal_colour = "#c8102e";
inline constexpr const char* band_colour = "#f6d7a7";
inline constexpr const char* band_edge_colour = "#b8741a";
inline constexpr const char* point_colour = "#1f4e9c";
constexpr double point_radius = 2.5;
// The heading's size; no text is smaller than the tick labels (tick_font).
constexpr double title_font = 15.0;
constexpr int title_lines = 3; // at most; a longer heading loses its middle

// Where everything goes: the heading's lines above the panels set how far
// down they begin, and the residual panel's axis comes from the points.
struct picture_layout {
    std::vector<std::string> title;
    double main_top = 0;
    double residual_top = 0;
    value_range across;   // the data value, in both panels
    value_range up;       // the fitted value, in the main panel
    value_range residual; // data minus fitted value, in the residual panel

    // In pixels: a data value across, a fitted value up, a residual up.
    [[nodiscard]] double x_of(double value) const {
        return plot_left + axis_fraction(value, across) * plot_width;
    }
    [[nodiscard]] double y_of(double value) const {
        return main_top + main_height - axis_fraction(value, up) * main_height;
    }
    [[nodiscard]] double residual_y_of(double value) const {
        return residual_top + residual_height - axis_fraction(value, residual) * residual_height;
    }
    // A point's residual up, from half of each value as axis_fraction takes
    // them: finite for any two finite values.
    [[nodiscard]] double residual_y_of(plot_point p) const {
        const double fraction =
            (p.x / 2 - p.y / 2 - residual.low / 2) / (residual.high / 2 - residual.low / 2);
        return residual_top + residual_height - fraction * residual_height;
    }
};

picture_layout layout_of(const plot_script& script, const point_set& points);

// The whole SVG document.
std::string svg_picture(const plot_script& script, const point_set& points);

} // namespace zanfo::plot
