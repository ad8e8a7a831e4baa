#include "plot/point_set.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "input/data_reader.hpp"
#include "input/scan_number.hpp"
#include "plot/plot_failure.hpp"

namespace zanfo::plot {
namespace {

// The fitter writes a value that overflowed as "INF" or "-INF" and an
// undefined one as "NAN"; they are observations that cannot be drawn.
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

int cell_of(double fraction) {
    const int cell = static_cast<int>(fraction * density_cells);
    return cell < density_cells ? cell : density_cells - 1; // the high end itself
}

} // namespace

void point_set::count(double u, double v) {
    std::uint32_t& cell = cells_[static_cast<std::size_t>(cell_of(v)) * density_cells +
                                 static_cast<std::size_t>(cell_of(u))];
    if (cell < std::numeric_limits<std::uint32_t>::max()) ++cell;
    if (cell > densest_) densest_ = cell;
}

void point_set::add(plot_point p) {
    ++observations_;
    const double u = axis_fraction(p.x, data_);
    const double v = axis_fraction(p.y, fitted_);
    // NaN fails both comparisons, so it is left out with the points off the axes.
    if (!is_on_axis(u) || !is_on_axis(v)) {
        ++left_out_;
        return;
    }
    if (!is_density() && points_.size() < max_marked_points) {
        points_.push_back(p);
        return;
    }
    if (!is_density()) {
        cells_.assign(static_cast<std::size_t>(density_cells) * density_cells, 0);
        for (const plot_point& q : points_)
            count(axis_fraction(q.x, data_), axis_fraction(q.y, fitted_));
        points_.clear();
        points_.shrink_to_fit();
    }
    count(u, v);
}

void read_comparison(const std::filesystem::path& path, point_set& points) {
    const std::string name = path.string();
    data_reader reader;
    if (reader.open(name.c_str()) != open_status::ok)
        throw plot_failure{"can't open comparison file " + name};
    std::string_view line;
    std::int64_t number = 1;
    const char* header_expected = "the header \"Ydata,Yfit\"";
    switch (reader.read_line(line)) {
    case line_status::line:
        if (line != "Ydata,Yfit") fail_at(name, number, header_expected, quoted_line(line));
        break;
    case line_status::end_of_data:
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
        if (status == line_status::end_of_data) {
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
