// The picture's structure for real runs: the figures sit where the script
// puts them, one mark per observation, the labels and captions as the script
// and the comparison file give them.
#include "plot/svg_picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "assess/t95.hpp"
#include "base/format_number.hpp"
#include "plot/axis_ticks.hpp"
#include "plot/plot_fixture.hpp"
#include "support/temp_dir.hpp"
#include "writers/write_plot.hpp"

namespace {

using zanfo::plot::plot_point;
using zanfo::plot::value_range;
using zanfo::test::read_file;
using zanfo::test::run_plot;
using zanfo::test::write_file;

using zanfo::test::lines_of;

plot_point point_of(const std::string& line, char separator) {
    const auto at = line.find(separator);
    return {std::strtod(line.substr(0, at).c_str(), nullptr),
            std::strtod(line.substr(at + 1).c_str(), nullptr)};
}

// The value of attribute name in the first element from `from` on.
double attribute(const std::string& svg, std::size_t from, const std::string& name) {
    const std::size_t at = svg.find(' ' + name + "=\"", from);
    if (at == std::string::npos) return NAN;
    return std::strtod(svg.c_str() + at + name.size() + 3, nullptr);
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

bool holds(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

TEST(SvgPicture, FiguresMarksAndLabelsOfARun) {
    const zanfo::test::temp_dir dir;
    zanfo::test::fit_scattered_line("line.dat", 30);
    const auto result = run_plot({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote ZANFO.SVG: 30 points, each marked\n");
    const std::string svg = read_file("ZANFO.SVG");
    const std::vector<std::string> script = lines_of(read_file("ZANFO.PLT"));
    ASSERT_EQ(script.size(), 54u);
    const auto run = zanfo::test::read_run();
    const auto x_of = [&](double v) { return run.layout.x_of(v); };
    const auto y_of = [&](double v) { return run.layout.y_of(v); };

    // The band: lines 47 to 53, in their order, closed.
    const std::size_t band = svg.find("<polygon id=\"band\" points=\"");
    ASSERT_NE(band, std::string::npos);
    std::istringstream vertices(svg.substr(band + 27, svg.find('"', band + 27) - band - 27));
    for (int line = 47; line <= 53; ++line) {
        double px = NAN, py = NAN;
        char comma = 0;
        vertices >> px >> comma >> py;
        const plot_point v = point_of(script[static_cast<std::size_t>(line - 1)], ' ');
        EXPECT_NEAR(px, x_of(v.x), 0.006) << "line " << line;
        EXPECT_NEAR(py, y_of(v.y), 0.006) << "line " << line;
    }
    double more = 0;
    EXPECT_FALSE(vertices >> more) << "more than seven vertices";

    const std::size_t diagonal = svg.find("<line id=\"diagonal\"");
    ASSERT_NE(diagonal, std::string::npos);
    const plot_point low = point_of(script[43], ' '), high = point_of(script[44], ' ');
    EXPECT_NEAR(attribute(svg, diagonal, "x1"), x_of(low.x), 0.006);
    EXPECT_NEAR(attribute(svg, diagonal, "y1"), y_of(low.y), 0.006);
    EXPECT_NEAR(attribute(svg, diagonal, "x2"), x_of(high.x), 0.006);
    EXPECT_NEAR(attribute(svg, diagonal, "y2"), y_of(high.y), 0.006);

    // One mark per observation in each panel, in the file's order: at its
    // data and fitted value, and below at its data value and residual.
    const std::vector<plot_point> observations = zanfo::test::comparison_points("ZANFO.OUT");
    ASSERT_EQ(observations.size(), 30u);
    EXPECT_EQ(count_of(svg, "<circle"), 2 * observations.size());
    for (const bool residual : {false, true}) {
        std::size_t at = svg.find(residual ? "<g id=\"residual-points\"" : "<g id=\"points\"");
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = svg.find("</g>", at);
        EXPECT_EQ(count_of(svg.substr(at, end - at), "<circle"), observations.size());
        for (const plot_point& p : observations) {
            at = svg.find("<circle", at + 1);
            ASSERT_LT(at, end);
            const double up = residual ? run.layout.residual_y_of(p.x - p.y) : y_of(p.y);
            EXPECT_NEAR(attribute(svg, at, "cx"), x_of(p.x), 0.006) << p.x << ',' << p.y;
            EXPECT_NEAR(attribute(svg, at, "cy"), up, 0.006) << p.x << ',' << p.y;
        }
    }
    // The residual axis holds every residual and the band, with room to spare.
    const double band_half_width = zanfo::plot::band_half_width(run.script);
    for (const plot_point& p : observations) {
        EXPECT_LT(std::fabs(p.x - p.y), run.layout.residual.high * 0.95);
    }
    EXPECT_LT(band_half_width, run.layout.residual.high * 0.95);
    EXPECT_EQ(run.layout.residual.low, -run.layout.residual.high);
    // Every mark inside its panel, none on the frame.
    for (const plot_point& p : observations) {
        EXPECT_GT(x_of(p.x), zanfo::plot::plot_left + 2 * zanfo::plot::point_radius);
        EXPECT_LT(x_of(p.x),
                  zanfo::plot::plot_left + zanfo::plot::plot_width - 2 * zanfo::plot::point_radius);
        EXPECT_GT(y_of(p.y), run.layout.main_top + 2 * zanfo::plot::point_radius);
        EXPECT_LT(y_of(p.y),
                  run.layout.main_top + zanfo::plot::main_height - 2 * zanfo::plot::point_radius);
    }

    EXPECT_TRUE(holds(svg, "<title>" + script[0].substr(6) + "</title>")); // without "VESKO "
    EXPECT_TRUE(holds(svg, '>' + script[24] + "</text>")) << script[24];
    EXPECT_TRUE(holds(svg, ">EXACT FIT WITH DATA</text>"));
    // The band is wide enough to be drawn as it is; the legend gives its half-width.
    char half[16];
    zanfo::format_number(band_half_width, half);
    EXPECT_TRUE(holds(svg, std::string(">95% CONFIDENCE INTERVAL \xC2\xB1 ") + half + "</text>"))
        << half;
    EXPECT_TRUE(holds(svg, ">ZANFO/V1.0</text>"));
    EXPECT_TRUE(holds(svg, ">DATA</text>"));
    EXPECT_TRUE(holds(svg, ">CURVE-FIT</text>"));
    EXPECT_TRUE(holds(
        svg, ">30 points from ZANFO.OUT, each marked: data value across, fitted value up</text>"));
    EXPECT_FALSE(holds(svg, "outside the axes"));
}

TEST(SvgPicture, PathBytesStayWellFormedXml) {
    const zanfo::test::temp_dir dir;
    // A file name may hold markup and bytes that are no UTF-8.
    const std::string name = "r&d<\"\xff\xc3\xa9\".dat";
    zanfo::test::fit_scattered_line(name, 12);
    ASSERT_EQ(run_plot({}).status, 0);
    const std::string svg = read_file("ZANFO.SVG");
    EXPECT_TRUE(holds(svg, "FILE=R&amp;D&lt;&quot;\xEF\xBF\xBD")) << svg.substr(0, 600);
    EXPECT_FALSE(holds(svg, "\xff"));
    EXPECT_FALSE(holds(svg, "R&D"));
}

struct tick_case {
    value_range range;
    std::vector<std::string> labels; // empty: only the general properties
    std::size_t least = 2;           // ticks
};
const tick_case tick_cases[] = {
    {{0, 10}, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    {{99.995, 175.862}, {"100", "110", "120", "130", "140", "150", "160", "170"}},
    {{-1.5e10, 1.5e10}, {"-1.5E+010", "-1E+010", "-5E+009", "0", "5E+009", "1E+010", "1.5E+010"}},
    // Six digits cannot tell finer ticks apart.
    {{999999, 1000000}, {"999999", "1000000"}},
    {{1, 1.00001}, {"1", "1.00001"}},
    {{-0.00037, 0.00021}, {}},
    {{2.385, 2.386}, {}},
    {{-1.7e308, 1.7e308}, {}},
    {{1e-300, 3e-300}, {}},
    // Far narrower than its magnitude: a counter of doubles would stop moving.
    // Six digits cannot tell its ends apart: one tick.
    {{1e16, 1e16 + 2}, {"1E+016"}, 1},
    {{-1e17 - 16, -1e17}, {"-1E+017"}, 1},
};

TEST(SvgPicture, TicksAreRoundDistinctAndInside) {
    for (const auto& c : tick_cases) {
        for (const bool across : {true, false}) {
            const auto ticks = zanfo::plot::axis_ticks(c.range, zanfo::plot::plot_width, across);
            std::vector<std::string> labels;
            for (const auto& t : ticks) labels.push_back(t.label);
            if (!c.labels.empty() && across) {
                EXPECT_EQ(labels, c.labels) << c.range.low;
            }
            ASSERT_GE(ticks.size(), c.least) << c.range.low << ' ' << c.range.high;
            const double slack = (c.range.high / 2 - c.range.low / 2) * 1e-12;
            for (std::size_t i = 0; i < ticks.size(); ++i) {
                EXPECT_GE(ticks[i].value, c.range.low - slack) << c.range.low;
                EXPECT_LE(ticks[i].value, c.range.high + slack) << c.range.high;
                if (i > 0) {
                    EXPECT_NE(labels[i], labels[i - 1]) << c.range.low;
                }
            }
        }
    }
}

// Observations spread over the whole range, and a pile of them at one value,
// written as the fitter writes them; the range that its script states.
struct observations {
    std::string text = "Ydata,Yfit\n";
    double low = 1e30, high = -1e30;
};
observations many_observations(int spread, int piled) {
    observations o;
    std::uint64_t state = 2385;
    const auto next = [&] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(state >> 11) / 9007199254740992.0 * 100;
    };
    const auto add = [&](double x, double y) {
        char number[zanfo::number_text_size];
        o.text.append(number, zanfo::format_number(x, number));
        o.text += ',';
        o.text.append(number, zanfo::format_number(y, number));
        o.text += '\n';
        o.low = std::min({o.low, x, y});
        o.high = std::max({o.high, x, y});
    };
    for (int i = 0; i < spread; ++i) {
        const double x = next();
        add(x, x + (next() - 50) / 10);
    }
    for (int i = 0; i < piled; ++i) add(50.1, 50.1);
    return o;
}

std::string script_over(double low, double high) {
    return zanfo::plot_text({"BIG.DAT", 2, 1, 2, low, high, zanfo::t95(30000 - 2) * 3});
}

std::string group_of(const std::string& svg, const std::string& id) {
    const std::size_t at = svg.find("<g id=\"" + id + "\"");
    if (at == std::string::npos) return {};
    return svg.substr(at, svg.find("</g>", at) - at);
}

TEST(SvgPicture, ManyPointsBecomeADensity) {
    const zanfo::test::temp_dir dir;
    observations o = many_observations(20000, 0);
    write_file("ZANFO.PLT", script_over(o.low, o.high));
    write_file("ZANFO.OUT", o.text);
    auto result = run_plot({});
    EXPECT_EQ(result.out, "wrote ZANFO.SVG: 20000 points, each marked\n") << result.err;
    EXPECT_EQ(count_of(group_of(read_file("ZANFO.SVG"), "residual-points"), "<circle"), 20000u);

    o = many_observations(25000, 5000);
    write_file("ZANFO.PLT", script_over(o.low, o.high));
    write_file("ZANFO.OUT", o.text);
    result = run_plot({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote ZANFO.SVG: 30000 points as a density\n");
    const std::string svg = read_file("ZANFO.SVG");
    EXPECT_EQ(count_of(svg, "<circle"), 0u);
    EXPECT_LT(svg.size(), std::size_t{3} << 20);
    EXPECT_TRUE(holds(svg, ">30000 points from ZANFO.OUT, too many to mark one by one: drawn as "));
    // The pile is the densest cell, drawn in the darkest shade; the spread
    // adds at most a few points to it.
    const std::size_t caption = svg.find(" (darkest)");
    ASSERT_NE(caption, std::string::npos);
    const auto densest = std::strtol(svg.c_str() + svg.rfind(" to ", caption) + 4, nullptr, 10);
    EXPECT_GE(densest, 5000);
    EXPECT_LE(densest, 5010);
    const auto run = zanfo::test::read_run();
    const auto cell = [](double fraction, int cells) { return static_cast<int>(fraction * cells); };
    const int col = cell(zanfo::plot::axis_fraction(50.1, run.layout.across), 320);
    const int row = cell(zanfo::plot::axis_fraction(50.1, run.layout.up), 320);
    const std::string main = group_of(svg, "density");
    const std::size_t darkest = main.find("<path fill=\"#041e42\" d=\"");
    ASSERT_NE(darkest, std::string::npos);
    EXPECT_TRUE(holds(main.substr(darkest),
                      'M' + std::to_string(col) + ' ' + std::to_string(319 - row) + "h1v1h-1z"));
    // Its residual is 0: the middle of the residual panel.
    const std::string residual = group_of(svg, "residual-density");
    EXPECT_TRUE(holds(residual.substr(residual.find("<path fill=\"#041e42\" d=\"")),
                      'M' + std::to_string(col) + " 47h1v1h-1z"));
    // The band's edges and the fitted line lie over the shading.
    EXPECT_LT(svg.find("<g id=\"density\""), svg.find("id=\"band-edge\""));
    EXPECT_LT(svg.find("<g id=\"density\""), svg.find("id=\"diagonal\""));
    EXPECT_LT(svg.find("<g id=\"residual-density\""), svg.find("id=\"zero-line\""));
    // The shade scale names the counts, in the tick labels' size.
    const std::string shades = group_of(svg, "shades");
    EXPECT_TRUE(holds(shades, "font-size=\"12\""));
    EXPECT_TRUE(holds(shades, ">1</text>"));
    EXPECT_TRUE(holds(shades, '>' + std::to_string(densest) + "</text>"));
}

// Every observation drawn lies in one cell of each grid, the residual's
// where its value puts it on the final axis, however often the residual
// grid had to grow for a larger one.
TEST(SvgPicture, DensityCountsEachPointOnceInEachPanel) {
    using zanfo::plot::density_cells;
    using zanfo::plot::residual_rows;
    zanfo::plot::point_set points({-10, 110}, {-10, 110}, 0.5);
    std::vector<plot_point> drawn;
    std::uint64_t state = 99;
    const auto next = [&] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int i = 0; i < 60000; ++i) {
        const double x = 100 * next();
        // Residuals that grow as the file goes on, so the grid doubles.
        const double spread = i < 30000 ? 0.1 : (i < 50000 ? 3.0 : 40.0);
        const plot_point p{x, std::clamp(x + spread * (2 * next() - 1), -10.0, 110.0)};
        points.add(p);
        drawn.push_back(p);
    }
    points.add({1e9, 1}); // off the axes: in neither grid
    ASSERT_TRUE(points.is_density());
    EXPECT_EQ(points.drawn(), 60000);
    EXPECT_EQ(points.left_out(), 1);
    const value_range axis = points.residual_axis();
    EXPECT_EQ(axis.low, -axis.high);
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(density_cells) * residual_rows, 0);
    for (const plot_point& p : drawn) {
        EXPECT_LE(std::fabs(p.x - p.y), axis.high);
        const auto col = static_cast<std::size_t>(std::min(
            density_cells - 1,
            static_cast<int>(zanfo::plot::axis_fraction(p.x, {-10, 110}) * density_cells)));
        const auto row = static_cast<std::size_t>(std::min(
            residual_rows - 1,
            static_cast<int>(zanfo::plot::axis_fraction(p.x - p.y, axis) * residual_rows)));
        ++expected[row * density_cells + col];
    }
    EXPECT_EQ(points.residual_cells(), expected);
    std::uint64_t main = 0;
    for (const std::uint32_t c : points.cells()) main += c;
    EXPECT_EQ(main, 60000u);
}

} // namespace
