#pragma once
// The observations of ZANFO.OUT as the picture needs them: each at its data
// and fitted value, and its residual, data minus fitted value. Up to
// max_marked_points each keeps its own mark; past that they are counted into
// grids of cells, so that the picture of 10^7 points stays small and quick
// to draw.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "plot/plot_script.hpp"

namespace zanfo::plot {

constexpr std::size_t max_marked_points = 20000;
constexpr int density_cells = 320; // across, and up in the main panel: two pixels each
// Up in the residual panel; a multiple of 4, so that a doubled range merges
// pairs of rows into the middle half.
constexpr int residual_rows = 96;
static_assert(residual_rows % 4 == 0);

// Where a value lies between the ends of its axis: 0 at the low end, 1 at the
// high end. Halving first keeps a range of nearly twice the largest double finite.
inline double axis_fraction(double value, const value_range& range) {
    return (value / 2 - range.low / 2) / (range.high / 2 - range.low / 2);
}

class point_set {
  public:
    // The axes of the main panel; band the half-width of the band, which the
    // residual axis always shows.
    point_set(value_range data_axis, value_range fitted_axis, double band)
        : data_(data_axis), fitted_(fitted_axis), band_(band) {}

    void add(plot_point p);

    [[nodiscard]] std::int64_t observations() const { return observations_; }
    // Observations that are not drawn: not finite, or off the axes.
    [[nodiscard]] std::int64_t left_out() const { return left_out_; }
    [[nodiscard]] std::int64_t drawn() const { return observations_ - left_out_; }
    // The smallest and largest finite value of either column, drawn or not;
    // low above high while there is none.
    [[nodiscard]] const value_range& values() const { return values_; }
    [[nodiscard]] bool is_density() const { return !cells_.empty(); }
    // Marked points, while not a density.
    [[nodiscard]] const std::vector<plot_point>& points() const { return points_; }
    // Counts per cell, row 0 at the bottom, density_cells by density_cells.
    [[nodiscard]] const std::vector<std::uint32_t>& cells() const { return cells_; }
    // Counts of the residuals, row 0 at the bottom, density_cells across by
    // residual_rows up over residual_axis().
    [[nodiscard]] const std::vector<std::uint32_t>& residual_cells() const {
        return residual_cells_;
    }
    // The most points in one cell of either grid.
    [[nodiscard]] std::uint32_t densest() const { return densest_; }
    [[nodiscard]] const value_range& data() const { return data_; }
    [[nodiscard]] const value_range& fitted() const { return fitted_; }
    // Symmetric about zero, wide enough for every residual drawn and for
    // the band.
    [[nodiscard]] value_range residual_axis() const;

  private:
    void count(double u, double v);
    void count_residual(double u, double r);
    void become_density();

    value_range data_;
    value_range fitted_;
    double band_;
    std::int64_t observations_ = 0;
    std::int64_t left_out_ = 0;
    value_range values_{1, -1};
    double largest_residual_ = 0; // of the points drawn, by magnitude
    std::vector<plot_point> points_;
    std::vector<std::uint32_t> cells_;
    std::vector<std::uint32_t> residual_cells_;
    double residual_reach_ = 0; // the residual grid's half-height, once a density
    std::uint32_t densest_ = 0;
};

// Streams the comparison file: its header "Ydata,Yfit", then one "%G,%G"
// line per observation, at least one. A file that ends in the middle of a
// line fails as incomplete: its writing was cut short.
void read_comparison(const std::filesystem::path& path, point_set& points);

} // namespace zanfo::plot
