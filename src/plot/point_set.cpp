#include "plot/point_set.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_handle.hpp"
#include "input/data_file.hpp"
#include "input/line_reader.hpp"
#include "input/scan_number.hpp"
#include "plot/plot_failure.hpp"

namespace zanfo::plot {
namespace {

// The fitter never writes these: it ends a run whose fitted value is not
// finite. A file from elsewhere, or edited by hand, may hold them: "INF" and
// "-INF" as "%G" writes a value beyond a double, "NAN" for an undefined one.
// They are observations that cannot be drawn.
bool parse_value(std::string_view text, double& value) {
    if (text == "INF" || text == "-INF" || text == "NAN" || text == "-NAN") {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (text.starts_with('+')) return false; // "%G" writes no plus sign
    const std::optional<double> scanned = scan_real(text);
    if (scanned) value = *scanned;
    return scanned.has_value();
}

bool parse_observation(std::string_view line, plot_point& p) {
    const std::size_t comma = line.find(',');
    return comma != std::string_view::npos && parse_value(line.substr(0, comma), p.x) &&
           parse_value(line.substr(comma + 1), p.y);
}

bool is_on_axis(double fraction) { return fraction >= 0.0 && fraction <= 1.0; }

int cell_of(double fraction, int cells) {
    const int cell = static_cast<int>(fraction * cells);
    return cell < cells ? cell : cells - 1; // the high end itself
}

// Half the residual: finite for any two finite values.
double half_residual(plot_point p) { return p.x / 2 - p.y / 2; }

void add_into(std::uint32_t& cell, std::uint32_t n) {
    cell = n > std::numeric_limits<std::uint32_t>::max() - cell
               ? std::numeric_limits<std::uint32_t>::max()
               : cell + n;
}

void take_value(value_range& values, double v) {
    if (!std::isfinite(v)) return;
    if (values.low > values.high) {
        values = {v, v};
        return;
    }
    if (v < values.low) values.low = v;
    if (v > values.high) values.high = v;
}

// The fitter ends every line it writes; a file cut short in the middle of
// one was not written to its end. A Ctrl-Z ends a DOS text of its own accord.
bool ends_with_line_end(const std::string& name) {
    const file_handle file(std::fopen(name.c_str(), "rb"));
    if (!file) throw plot_failure{"can't open comparison file " + name};
    if (std::fseek(file.get(), -1, SEEK_END) != 0) return true; // empty: the header check tells
    const int last = std::fgetc(file.get());
    if (last == EOF) throw plot_failure{"can't read comparison file " + name};
    return last == '\n' || last == 0x1a;
}

} // namespace

value_range point_set::residual_axis() const {
    double reach = residual_reach_;
    if (!is_density()) {
        // Residuals of six-digit values below a few units of their last
        // digit are rounding, not fit: the axis shows at least that much.
        const double rounding = std::max(std::fabs(data_.low), std::fabs(data_.high)) * 1e-5 / 2;
        reach =
            std::max({largest_residual_, band_ / 2, rounding, std::numeric_limits<double>::min()}) *
            1.2;
    }
    const double full = 2 * reach < std::numeric_limits<double>::max()
                            ? 2 * reach
                            : std::numeric_limits<double>::max();
    return {-full, full};
}

void point_set::count(double u, double v) {
    std::uint32_t& cell =
        cells_[static_cast<std::size_t>(cell_of(v, density_cells)) * density_cells +
               static_cast<std::size_t>(cell_of(u, density_cells))];
    add_into(cell, 1);
    if (cell > densest_) densest_ = cell;
}

void point_set::count_residual(double u, double r) {
    const auto n = static_cast<std::size_t>(density_cells);
    while (std::fabs(r) > residual_reach_) {
        // Twice the range: each pair of rows becomes one of the middle half.
        const double doubled = residual_reach_ * 2;
        residual_reach_ = std::isfinite(doubled) ? doubled : std::numeric_limits<double>::max();
        std::vector<std::uint32_t> merged(residual_cells_.size(), 0);
        for (std::size_t row = 0; row < residual_rows; ++row) {
            const std::size_t to = residual_rows / 4 + row / 2;
            for (std::size_t col = 0; col < n; ++col)
                add_into(merged[to * n + col], residual_cells_[row * n + col]);
        }
        residual_cells_.swap(merged);
        for (const std::uint32_t c : residual_cells_) densest_ = std::max(densest_, c);
    }
    const int row = cell_of((r / residual_reach_ + 1) / 2, residual_rows);
    std::uint32_t& cell = residual_cells_[static_cast<std::size_t>(row) * n +
                                          static_cast<std::size_t>(cell_of(u, density_cells))];
    add_into(cell, 1);
    if (cell > densest_) densest_ = cell;
}

void point_set::become_density() {
    residual_reach_ = residual_axis().high / 2;
    cells_.assign(static_cast<std::size_t>(density_cells) * density_cells, 0);
    residual_cells_.assign(static_cast<std::size_t>(density_cells) * residual_rows, 0);
    for (const plot_point& q : points_) {
        const double u = axis_fraction(q.x, data_);
        count(u, axis_fraction(q.y, fitted_));
        count_residual(u, half_residual(q));
    }
    points_.clear();
    points_.shrink_to_fit();
}

void point_set::add(plot_point p) {
    ++observations_;
    take_value(values_, p.x);
    take_value(values_, p.y);
    const double u = axis_fraction(p.x, data_);
    const double v = axis_fraction(p.y, fitted_);
    // NaN fails both comparisons, so it is left out with the points off the axes.
    if (!is_on_axis(u) || !is_on_axis(v)) {
        ++left_out_;
        return;
    }
    if (!is_density()) {
        if (points_.size() < max_marked_points) {
            points_.push_back(p);
            largest_residual_ = std::max(largest_residual_, std::fabs(half_residual(p)));
            return;
        }
        become_density();
    }
    count(u, v);
    count_residual(u, half_residual(p));
}

void read_comparison(const std::filesystem::path& path, point_set& points) {
    const std::string name = path.string();
    data_file file;
    if (file.open(name.c_str()) != open_status::ok)
        throw plot_failure{"can't open comparison file " + name};
    line_reader reader;
    reader.start(file.descriptor(), byte_range{},
                 static_cast<std::uint64_t>(file.stamp_at_open().size));
    if (!ends_with_line_end(name))
        throw plot_failure{"incomplete comparison file " + name +
                           ": it ends in the middle of a line; the run that wrote it did not "
                           "finish it"};
    std::string_view line;
    std::int64_t number = 1;
    const char* header_expected = "the header \"Ydata,Yfit\"";
    switch (reader.read_line(line)) {
    case line_status::line:
        if (line != "Ydata,Yfit") fail_at(name, number, header_expected, quoted_line(line));
        break;
    case line_status::end_of_data:
    case line_status::end_of_range: // the whole file is one range
        fail_at(name, number, header_expected, "an empty file");
    case line_status::read_error:
        throw plot_failure{"can't read comparison file " + name};
    }
    const char* observation_expected = "an observation \"Ydata,Yfit\": two numbers and a comma";
    for (;;) {
        ++number;
        const line_status status = reader.read_line(line);
        if (status == line_status::read_error)
            throw plot_failure{"can't read comparison file " + name};
        if (status == line_status::end_of_data || status == line_status::end_of_range) {
            if (points.observations() == 0)
                fail_at(name, number, observation_expected, "the end of the file");
            return;
        }
        plot_point p;
        if (!parse_observation(line, p))
            fail_at(name, number, observation_expected, quoted_line(line));
        points.add(p);
    }
}

} // namespace zanfo::plot
