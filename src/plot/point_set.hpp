#pragma once
// The observations of ZANFO.OUT as the picture needs them. Up to
// max_marked_points each keeps its own mark; past that they are counted into
// a grid of cells, so that the picture of 10^7 points stays small and quick
// to draw.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "plot/plot_script.hpp"

namespace zanfo::plot {

constexpr std::size_t max_marked_points = 20000;
constexpr int density_cells = 320; // across and up: two pixels each

// Where a value lies between the ends of its axis: 0 at the low end, 1 at the
// high end. Halving first keeps a range of nearly twice the largest double finite.
inline double axis_fraction(double value, const value_range& range) {
    return (value / 2 - range.low / 2) / (range.high / 2 - range.low / 2);
}

class point_set {
  public:
    point_set(value_range data, value_range fitted) : data_(data), fitted_(fitted) {}

    void add(plot_point p);

    [[nodiscard]] std::int64_t observations() const { return observations_; }
    // Observations that are not drawn: not finite, or off the axes.
    [[nodiscard]] std::int64_t left_out() const { return left_out_; }
    [[nodiscard]] bool is_density() const { return !cells_.empty(); }
    // Marked points, while not a density.
    [[nodiscard]] const std::vector<plot_point>& points() const { return points_; }
    // Counts per cell, row 0 at the bottom, density_cells by density_cells.
    [[nodiscard]] const std::vector<std::uint32_t>& cells() const { return cells_; }
    [[nodiscard]] std::uint32_t densest() const { return densest_; }
    [[nodiscard]] const value_range& data() const { return data_; }
    [[nodiscard]] const value_range& fitted() const { return fitted_; }

  private:
    void count(double u, double v);

    value_range data_;
    value_range fitted_;
    std::int64_t observations_ = 0;
    std::int64_t left_out_ = 0;
    std::vector<plot_point> points_;
    std::vector<std::uint32_t> cells_;
    std::uint32_t densest_ = 0;
};

// Streams the comparison file: its header "Ydata,Yfit", then one "%G,%G"
// line per observation, at least one. name is the file as messages show it.
void read_comparison(const std::filesystem::path& path, point_set& points);

} // namespace zanfo::plot
