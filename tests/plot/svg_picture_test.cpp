// The picture's structure for real runs: the figures sit where the script
// puts them, one mark per observation, the labels and captions as the script
// and the comparison file give them.
#include "plot/svg_picture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "assess/t95.hpp"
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
    const plot_point data = point_of(script[26], ' ');
    const plot_point fitted = point_of(script[28], ' ');
    const value_range across{data.x, data.y}, up{fitted.x, fitted.y};
    const auto x_of = [&](double v) { return zanfo::plot::pixel_x(v, across); };
    const auto y_of = [&](double v) { return zanfo::plot::pixel_y(v, up); };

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

    // One mark per observation, in the file's order, at its data and fitted value.
    const std::vector<plot_point> observations = zanfo::test::comparison_points("ZANFO.OUT");
    ASSERT_EQ(observations.size(), 30u);
    EXPECT_EQ(count_of(svg, "<circle"), observations.size());
    std::size_t at = svg.find("<g id=\"points\"");
    for (const plot_point& p : observations) {
        at = svg.find("<circle", at + 1);
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(attribute(svg, at, "cx"), x_of(p.x), 0.006) << p.x << ',' << p.y;
        EXPECT_NEAR(attribute(svg, at, "cy"), y_of(p.y), 0.006) << p.x << ',' << p.y;
    }

    EXPECT_TRUE(holds(svg, "<title>" + script[0].substr(6) + "</title>")); // without "VESKO "
    EXPECT_TRUE(holds(svg, '>' + script[24] + "</text>")) << script[24];
    EXPECT_TRUE(holds(svg, ">EXACT FIT WITH DATA</text>"));
    EXPECT_TRUE(holds(svg, ">95% CONFIDENCE INTERVAL</text>"));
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
};

TEST(SvgPicture, TicksAreRoundDistinctAndInside) {
    for (const auto& c : tick_cases) {
        for (const bool across : {true, false}) {
            const auto ticks = zanfo::plot::axis_ticks(c.range, zanfo::plot::plot_size, across);
            std::vector<std::string> labels;
            for (const auto& t : ticks) labels.push_back(t.label);
            if (!c.labels.empty() && across) {
                EXPECT_EQ(labels, c.labels) << c.range.low;
            }
            ASSERT_GE(ticks.size(), 2u) << c.range.low << ' ' << c.range.high;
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

// Observations spread over the whole range, and a pile of them at one value.
std::string many_observations(int spread, int piled) {
    std::string text = "Ydata,Yfit\n";
    std::uint64_t state = 2385;
    const auto next = [&] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(state >> 11) / 9007199254740992.0 * 100;
    };
    for (int i = 0; i < spread; ++i) {
        const double x = next();
        text += std::to_string(x) + ',' + std::to_string(x + (next() - 50) / 10) + '\n';
    }
    for (int i = 0; i < piled; ++i) text += "50.1,50.1\n";
    return text;
}

std::string script_over(double low, double high) {
    return zanfo::plot_text({"BIG.DAT", 2, 1, 2, low, high, zanfo::t95(30000 - 2) * 3});
}

TEST(SvgPicture, ManyPointsBecomeADensity) {
    const zanfo::test::temp_dir dir;
    write_file("ZANFO.PLT", script_over(-5, 105));
    write_file("ZANFO.OUT", many_observations(20000, 0));
    auto result = run_plot({});
    EXPECT_EQ(result.out, "wrote ZANFO.SVG: 20000 points, each marked\n");
    EXPECT_EQ(count_of(read_file("ZANFO.SVG"), "<circle"), 20000u);

    write_file("ZANFO.OUT", many_observations(25000, 5000));
    result = run_plot({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote ZANFO.SVG: 30000 points as a density\n");
    const std::string svg = read_file("ZANFO.SVG");
    EXPECT_EQ(count_of(svg, "<circle"), 0u);
    EXPECT_LT(svg.size(), std::size_t{3} << 20);
    EXPECT_TRUE(holds(svg, ">30000 points from ZANFO.OUT, too many to mark one by one: drawn as "
                           "their density,</text>"));
    // The pile is the densest cell, drawn in the darkest shade; the spread
    // adds at most a few points to it.
    const std::size_t caption = svg.find(" (darkest)</text>");
    ASSERT_NE(caption, std::string::npos);
    const auto densest = std::strtol(svg.c_str() + svg.rfind(" to ", caption) + 4, nullptr, 10);
    EXPECT_GE(densest, 5000);
    EXPECT_LE(densest, 5010);
    // 50.1 of -5 to 105 lies in cell 160 of 320 across and up; pixel rows count down.
    const std::size_t darkest = svg.find("<path fill=\"#041e42\" d=\"");
    ASSERT_NE(darkest, std::string::npos);
    EXPECT_TRUE(
        holds(svg.substr(darkest, svg.find("\"/>", darkest) - darkest), "M160 159h1v1h-1z"));
}

} // namespace
