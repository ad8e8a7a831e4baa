/*
 * Turns a plot script and its observations into the text of an SVG picture: a main panel of fitted
 * value over data value, a residual panel below it on the same horizontal axis, then titles,
 * legend, caption and version. The layout, the band, the ticks and the shade floors are worked out
 * first and passed read-only to the drawing functions, which append markup to one string. SVG
 * paints in document order, so the order of the calls decides what covers what. Below the panels,
 * a running y passes from one block of text to the next, and the picture's height is known only
 * after the last; the body is therefore built before the svg element that states its size.
 */
#include "plot/svg_picture.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "base/double_chars.hpp"
#include "plot/axis_ticks.hpp"
#include "plot/panel_clip.hpp"
#include "plot/svg_text.hpp"
#include "plot/text_fit.hpp"

namespace zanfo::plot {
namespace {

constexpr const char* frame_colour = "#333333";
constexpr const char* grid_colour = "#e8e8e8";
constexpr const char* text_colour = "#222222";
constexpr const char* halo_colour = "#ffffff";
constexpr const char* quiet_colour = "#555555";
// Light to dark: a cell's shade grows with the logarithm of its count.
constexpr std::array<const char*, 8> density_shades = {"#c6dbef", "#9ecae1", "#6baed6", "#4292c6",
                                                       "#2171b5", "#08519c", "#08306b", "#041e42"};

// Zero takes the plural, as in "0 points".
std::string count_text(std::int64_t n, std::string_view one, std::string_view many) {
    std::string text = std::to_string(n);
    text += ' ';
    text += n == 1 ? one : many;
    return text;
}

// Texts below the panels stand in one column, as wide as the picture allows.
constexpr double text_left = 40.0;
// The room leaves the same margin at the right as text_left does at the left.
constexpr double text_width_room = picture_width - 2 * text_left;
constexpr double label_font = 13.0;
constexpr double line_height = 17.0; // of 12 and 13 pixel texts

// Both panels have the same left edge and width, so that one x_of serves them both and a point
// stands straight above its residual.
panel main_panel(const picture_layout& layout) {
    return {plot_left, layout.main_top, plot_width, main_height};
}
panel residual_panel(const picture_layout& layout) {
    return {plot_left, layout.residual_top, plot_width, residual_height};
}

// The band as drawn: the script's hexagon, or one of the least visible width
// along the same diagonal when the script's would hide under the line.
struct band_shape {
    double half_width = 0;   // in the units of Y
    // One too-thin size among the three is enough to set this, so it can be true while the hexagon
    // in the main panel is still the script's own.
    bool widened = false;    // drawn wider than it is
    std::vector<pixel> main; // inside the main panel
    double residual = 0;     // pixels from the zero line to either edge
};

// Measures the half-width in pixels along the three axes, then picks the hexagon. Both the
// half-width and the axis range are halved before dividing, which leaves the quotient unchanged
// but keeps a huge range finite. For a half-width of 1 on an axis from 0 to 10 that is 600 pixels
// long: 0.5 / (5 - 0) * 600 = 60 pixels.
band_shape band_of(const plot_script& script, const picture_layout& layout) {
    band_shape band;
    band.half_width = band_half_width(script);
    const double d = band.half_width / 2;
    const auto pixels = [d](const value_range& axis, double length) {
        return d / (axis.high / 2 - axis.low / 2) * length;
    };
    // One half-width in units of Y gives three pixel sizes, because the axes differ in range and
    // in length.
    const double across = pixels(layout.across, plot_width);
    const double up = pixels(layout.up, main_height);
    const double residual = pixels(layout.residual, residual_height);
    band.widened =
        !(across >= least_band_pixels && up >= least_band_pixels && residual >= least_band_pixels);
    // The residual band is widened on its own account, whatever the main panel needs.
    band.residual = std::max(residual, least_band_pixels);
    std::vector<pixel> hexagon;
    if (across >= least_band_pixels && up >= least_band_pixels) {
        for (const plot_point& v : script.band)
            hexagon.push_back(held({layout.x_of(v.x), layout.y_of(v.y)}));
    } else {
        // Corners 0 and 3 of the script's hexagon are its two ends on the diagonal; the other four
        // are rebuilt from them. The order of the corners in the script therefore matters here.
        const pixel low = held({layout.x_of(script.band[0].x), layout.y_of(script.band[0].y)});
        const pixel high = held({layout.x_of(script.band[3].x), layout.y_of(script.band[3].y)});
        // Only the direction that is too thin grows; the other keeps its true size.
        const double dx = std::max(across, least_band_pixels);
        const double dy = std::max(up, least_band_pixels);
        // The corners go round the outline in order. Pixel y grows downwards, so high.y + dy lies
        // below the upper end and low.y - dy above the lower one, which puts one long edge on each
        // side of the diagonal.
        hexagon = {low,  {low.x + dx, low.y},   {high.x, high.y + dy},
                   high, {high.x - dx, high.y}, {low.x, low.y - dy}};
    }
    // Clipping comes last, since a widened hexagon can reach past the panel as well. The result
    // need not have six corners.
    band.main = clip_polygon(hexagon, main_panel(layout));
    return band;
}

// The ticks are computed once and shared, so that grid lines, tick marks and labels fall on the
// same values.
struct axes {
    std::vector<axis_tick> across;
    std::vector<axis_tick> up;
    std::vector<axis_tick> residual;
};

// Grid lines of both panels, under everything else in them.
void draw_grid(std::string& out, const picture_layout& layout, const axes& ticks) {
    std::string d;
    // Vertical lines use the same ticks in both panels, as the panels share their horizontal axis.
    for (const panel& p : {main_panel(layout), residual_panel(layout)}) {
        for (const axis_tick& t : ticks.across) {
            append_move(d, layout.x_of(t.value), p.top);
            d += 'V';
            append_coordinate(d, p.bottom());
        }
    }
    // The mapping to pixels is passed in because the two panels have different vertical scales.
    const auto rows = [&](const std::vector<axis_tick>& up, const panel& p, auto y_of) {
        for (const axis_tick& t : up) {
            append_move(d, p.left, y_of(t.value));
            d += 'H';
            append_coordinate(d, p.right());
        }
    };
    rows(ticks.up, main_panel(layout), [&](double v) { return layout.y_of(v); });
    rows(ticks.residual, residual_panel(layout), [&](double v) { return layout.residual_y_of(v); });
    out += "<path id=\"grid\" d=\"" + d + "\" stroke=\"" + grid_colour +
           "\" stroke-width=\"1\" fill=\"none\"/>\n";
}

// The least count of each shade, from light to dark: equal steps of the
// logarithm of the densest cell's count, each at least one count above the
// last, so that every shade of the scale is one that a cell can have.
std::vector<std::uint32_t> shade_floors(std::uint32_t densest) {
    // With a densest count of 1000 the steps 1000^(k/8) round up to 3, 6, 14, 32, 75, 178 and 422,
    // so the floors are 1, 3, 6, 14, 32, 75, 178, 422. The first floor is 1 whatever the count, so
    // the list is never empty, even for a densest count of 0.
    std::vector<std::uint32_t> floors{1};
    for (std::size_t k = 1; k < density_shades.size(); ++k) {
        const double step = std::ceil(
            std::pow(static_cast<double>(densest),
                     static_cast<double>(k) / static_cast<double>(density_shades.size())));
        // For small counts neighbouring steps round to the same number, and the "one above the
        // last" takes over: a densest count of 3 gives 1, 2, 3. The power stays at or below the
        // densest count, so the cast fits.
        const auto floor = std::max(floors.back() + 1, static_cast<std::uint32_t>(step));
        // No cell could reach this floor or a later one, so the scale ends here with fewer than
        // eight shades.
        if (floor > densest) break;
        floors.push_back(floor);
    }
    return floors;
}

// Finds the first floor above the count and steps back one: with floors 1, 3, 6 a count of 5 stops
// at 6, index 2, and gets shade 1. The count must be at least 1; for 0 the search stops at the
// first floor and the subtraction would wrap around to a huge index.
std::size_t shade_of(const std::vector<std::uint32_t>& floors, std::uint32_t count) {
    return static_cast<std::size_t>(std::upper_bound(floors.begin(), floors.end(), count) -
                                    floors.begin()) -
           1;
}

// A grid of counts, rows from the bottom, as one path per shade of runs of
// equally shaded cells.
void draw_cells(std::string& out, std::string_view id, const std::vector<std::uint32_t>& cells,
                int rows, const panel& area, const std::vector<std::uint32_t>& floors) {
    // Path data is gathered by shade while the grid is walked once, so that the fill colour is
    // written once for a shade and not for each run.
    std::array<std::string, density_shades.size()> runs;
    const auto n = static_cast<std::size_t>(density_cells);
    const auto height = static_cast<std::size_t>(rows);
    for (std::size_t row = 0; row < height; ++row) {
        // In the residual grid of 96 rows, row 0 is written at 95, the lowest strip.
        const std::size_t top = height - 1 - row; // rows count up, pixels down
        for (std::size_t col = 0; col < n;) {
            const std::uint32_t count = cells[row * n + col];
            if (count == 0) {
                // Empty cells are left unpainted, so the grid lines and the band show through.
                ++col;
                continue;
            }
            const std::size_t shade = shade_of(floors, count);
            std::size_t end = col + 1;
            // The test for zero has to come before shade_of, which needs a count of at least 1. A
            // run ends at an empty cell, at a change of shade or at the end of the row.
            while (end < n && cells[row * n + end] != 0 &&
                   shade_of(floors, cells[row * n + end]) == shade)
                ++end;
            std::string& d = runs[shade];
            // A run is a closed rectangle one cell high, in units of cells: columns 5 to 7 at
            // height 95 become "M5 95h3v1h-3z". The transform of the group turns cells into
            // pixels, which keeps these numbers short whole ones.
            d += 'M' + std::to_string(col) + ' ' + std::to_string(top) + 'h' +
                 std::to_string(end - col) + "v1h-" + std::to_string(end - col) + 'z';
            col = end;
        }
    }
    out += "<g id=\"";
    out += id;
    out += "\" transform=\"translate(";
    append_coordinate(out, area.left);
    out += ' ';
    append_coordinate(out, area.top);
    out += ") scale(";
    // Exact, unlike a coordinate: a hundredth off in a cell is three pixels
    // off across the grid.
    char scale[64];
    // The first number may take at most 30 of the 64 characters, which leaves room for the space
    // and the second number.
    char* end = double_to_chars(scale, scale + 30, area.width / density_cells).ptr;
    *end++ = ' ';
    end = double_to_chars(end, scale + sizeof scale, area.height / rows).ptr;
    // Nothing terminates the buffer, so the text is appended by its two ends.
    out.append(scale, end);
    out += ")\">\n";
    for (std::size_t k = 0; k < runs.size(); ++k) {
        // A shade without a run gets no path; the index k still pairs the others with their
        // colours.
        if (runs[k].empty()) continue;
        out += "<path fill=\"";
        out += density_shades[k];
        out += "\" d=\"" + runs[k] + "\"/>\n";
    }
    out += "</g>\n";
}

// Takes positions already in pixels, so both panels can use it with their own mapping. The colour
// stands on the group and is not repeated for each circle.
void draw_marks(std::string& out, std::string_view id, const std::vector<pixel>& marks) {
    out += "<g id=\"";
    out += id;
    out += "\" fill=\"";
    out += point_colour;
    out += "\">\n";
    for (const pixel& p : marks) {
        out += "<circle";
        append_attribute(out, "cx", p.x);
        append_attribute(out, "cy", p.y);
        append_attribute(out, "r", point_radius);
        out += "/>\n";
    }
    out += "</g>\n";
}

// A line drawn over a density: a white halo under it keeps it apart from
// the darkest shade.
void append_line_over(std::string& out, std::string_view id, pixel a, pixel b,
                      std::string_view colour, double width, bool over_density,
                      std::string_view extra = {}) {
    // The halo goes out first so that the line covers its middle, leaving 1.25 pixels of white on
    // either side. It carries no id, which keeps the id unique in the document, and takes the same
    // extra attributes so that the halo of a dashed line is dashed in step with it.
    if (over_density) append_line(out, {}, a, b, halo_colour, width + 2.5, extra);
    append_line(out, id, a, b, colour, width, extra);
}

void draw_main_panel(std::string& out, const plot_script& script, const picture_layout& layout,
                     const point_set& points, const band_shape& band,
                     const std::vector<std::uint32_t>& floors) {
    const bool density = points.is_density();
    const std::string outline = points_text(band.main);
    // The filled band comes before cells, diagonal and marks, which would otherwise be hidden
    // under it.
    out += "<polygon id=\"band\" points=\"" + outline + "\" fill=\"" + band_colour +
           "\" stroke=\"" + band_edge_colour + "\" stroke-width=\"1\"/>\n";
    // The diagonal's ends inside the main panel, none when it misses it.
    const std::vector<pixel> diagonal =
        clip_segment(held({layout.x_of(script.diagonal[0].x), layout.y_of(script.diagonal[0].y)}),
                     held({layout.x_of(script.diagonal[1].x), layout.y_of(script.diagonal[1].y)}),
                     main_panel(layout));
    if (density) {
        // The cells cover the fill of the band, so in a density picture its outline is drawn again
        // on top.
        draw_cells(out, "density", points.cells(), density_cells, main_panel(layout), floors);
        // The band's edges and the fitted line over the shading.
        out += "<polygon id=\"band-edge\" points=\"" + outline + "\" fill=\"none\" stroke=\"" +
               halo_colour + "\" stroke-width=\"4\"/>\n";
        // At 1.5 over the white 4, the edge shows 1.25 pixels of halo on either side, as the lines
        // drawn by append_line_over do.
        out += "<polygon points=\"" + outline + "\" fill=\"none\" stroke=\"" + band_edge_colour +
               "\" stroke-width=\"1.5\"/>\n";
    }
    // The two ends may be read only when there are two; a diagonal that misses the panel is left
    // out without failing.
    if (diagonal.size() == 2)
        append_line_over(out, "diagonal", diagonal[0], diagonal[1], diagonal_colour, 2, density);
    // Marks come after the diagonal and lie over it, whereas the cells of a density lie under it.
    if (!density) {
        std::vector<pixel> marks;
        marks.reserve(points.points().size());
        for (const plot_point& p : points.points())
            marks.push_back({layout.x_of(p.x), layout.y_of(p.y)});
        draw_marks(out, "points", marks);
    }
}

void draw_residual_panel(std::string& out, const picture_layout& layout, const point_set& points,
                         const band_shape& band, const std::vector<std::uint32_t>& floors) {
    const panel area = residual_panel(layout);
    const bool density = points.is_density();
    // The residual axis is symmetric about zero, so this is half way up the panel.
    const double zero = layout.residual_y_of(0);
    // Needs no clipping at the true width of the band, because the residual axis is made wide
    // enough for the band whatever the residuals are. The height is twice band.residual, which is
    // measured from the zero line to one edge.
    append_rect(out, "residual-band",
                {area.left, zero - band.residual, area.width, 2 * band.residual}, band_colour);
    if (density)
        draw_cells(out, "residual-density", points.residual_cells(), residual_rows, area, floors);
    // The edges are drawn after the cells, since those may cover the rectangle of the band.
    for (const double edge : {zero - band.residual, zero + band.residual})
        append_line_over(out, {}, {area.left, edge}, {area.right(), edge}, band_edge_colour, 1.5,
                         density, "stroke-dasharray=\"6 3\"");
    // Comes after the band's edges, so the line of the exact fit stays on top where the two lie
    // close together.
    append_line_over(out, "zero-line", {area.left, zero}, {area.right(), zero}, diagonal_colour, 2,
                     density);
    if (!density) {
        std::vector<pixel> marks;
        marks.reserve(points.points().size());
        for (const plot_point& p : points.points())
            marks.push_back({layout.x_of(p.x), layout.residual_y_of(p)});
        draw_marks(out, "residual-points", marks);
    }
}

// The widest tick label up, which the axis title beside it must clear.
double widest_label(const std::vector<axis_tick>& ticks) {
    // Starting from 0 gives an axis without ticks a width of 0, and its title then keeps its usual
    // place.
    double widest = 0;
    for (const axis_tick& t : ticks) widest = std::max(widest, text_width(t.label, tick_font));
    return widest;
}

// Must stay equal to the 6 written into the path data as "h6": a mark starts this far left of the
// frame and has to end on it.
constexpr double tick_length = 6;
constexpr double label_gap = 10; // from the frame to a label up

// Frames, tick marks and tick labels over the panels' contents; the labels
// across once, under the residual panel.
void draw_frames_and_ticks(std::string& out, const picture_layout& layout, const axes& ticks) {
    const panel areas[] = {main_panel(layout), residual_panel(layout)};
    // The frames are drawn after the contents, so marks and cells that reach the edge of a panel
    // do not cover them.
    for (const panel& p : areas) append_rect(out, {}, p, "none", frame_colour);
    std::string d;
    for (const panel& p : areas) {
        for (const axis_tick& t : ticks.across) {
            append_move(d, layout.x_of(t.value), p.bottom());
            d += "v6";
        }
    }
    for (const axis_tick& t : ticks.up) {
        append_move(d, plot_left - tick_length, layout.y_of(t.value));
        d += "h6";
    }
    for (const axis_tick& t : ticks.residual) {
        append_move(d, plot_left - tick_length, layout.residual_y_of(t.value));
        d += "h6";
    }
    out += std::string("<path id=\"ticks\" d=\"") + d + "\" stroke=\"" + frame_colour +
           "\" stroke-width=\"1\" fill=\"none\"/>\n";
    open_text_group(out, "tick-labels", tick_font, text_colour);
    // The base line of the labels across; the title "DATA" follows 20 pixels further down.
    const double below = layout.residual_top + residual_height + 20;
    for (const axis_tick& t : ticks.across)
        append_text_element(out, layout.x_of(t.value), below, "text-anchor=\"middle\"", t.label);
    // The base line is set 4 pixels below the tick, which brings the middle of the digits about
    // level with it.
    for (const axis_tick& t : ticks.up)
        append_text_element(out, plot_left - label_gap, layout.y_of(t.value) + 4,
                            "text-anchor=\"end\"", t.label);
    for (const axis_tick& t : ticks.residual)
        append_text_element(out, plot_left - label_gap, layout.residual_y_of(t.value) + 4,
                            "text-anchor=\"end\"", t.label);
    out += "</g>\n";
}

// A title turned to run up beside a panel, clear of the panel's tick labels.
void append_title_up(std::string& out, std::string_view text, const panel& p, double widest) {
    // Turned, the glyphs reach about 0.8 of the size to the left of the
    // base line and 0.25 to the right.
    const double x = std::max(0.8 * label_font + 2, std::min(34.0, plot_left - label_gap - widest -
                                                                       4 - 0.25 * label_font));
    // The text stands at the origin and is turned there before it is moved, so it turns about its
    // own middle, which then lands half way up the panel. The x moves left from 34 as the tick
    // labels widen, but not below 0.8 * 13 + 2 = 12.4, so that the glyphs keep 2 pixels from the
    // picture's edge.
    out += "<text x=\"0\" y=\"0\" transform=\"translate(";
    append_coordinate(out, x);
    out += ' ';
    append_coordinate(out, p.top + p.height / 2);
    out += ") rotate(-90)\" text-anchor=\"middle\">";
    // Turned text runs along the height of the panel, so that is what limits its length, less 4
    // pixels at either end.
    append_text(out, fit_line(text, p.height - 8, label_font));
    out += "</text>\n";
}

// Returns where the next text may begin.
double draw_axis_titles(std::string& out, const picture_layout& layout, const axes& ticks) {
    open_text_group(out, "axis-titles", label_font, text_colour);
    const double bottom = layout.residual_top + residual_height;
    append_text_element(out, plot_left + plot_width / 2, bottom + 40, "text-anchor=\"middle\"",
                        "DATA");
    append_title_up(out, "CURVE-FIT", main_panel(layout), widest_label(ticks.up));
    // The escaped bytes are the UTF-8 form of the minus sign. The space after them also ends the
    // last hexadecimal escape, which would otherwise take in a following hexadecimal digit.
    append_title_up(out, "Ydata \xE2\x88\x92 Yfit", residual_panel(layout),
                    widest_label(ticks.residual));
    out += "</g>\n";
    return bottom + 48;
}

// The legend, a row for each figure; returns where the next text may begin.
double draw_legend(std::string& out, const plot_script& script, const band_shape& band,
                   double top) {
    const double first = top + 18, second = first + 20;
    const double swatch = 30, label_x = text_left + swatch + 8;
    const double label_room = text_width_room - swatch - 8;
    open_text_group(out, "legend", label_font, text_colour);
    append_line(out, {}, {text_left, first - 4}, {text_left + swatch, first - 4}, diagonal_colour,
                2);
    append_text_element(out, label_x, first, "",
                        fit_line(script.exact_label, label_room, label_font));
    append_rect(out, {}, {text_left, second - 11, swatch, 14}, band_colour, band_edge_colour);
    // States the true half-width even when the band is drawn wider; the words added below tell the
    // reader of the difference.
    std::string band_text = script.band_label + " \xC2\xB1 " + number_text(band.half_width);
    if (band.widened) band_text += ", drawn wider to be seen";
    append_text_element(out, label_x, second, "", fit_line(band_text, label_room, label_font));
    out += "</g>\n";
    return second + 8;
}

// Each paragraph on lines of its own.
double draw_paragraphs(std::string& out, std::string_view id,
                       const std::vector<std::string>& paragraphs, double top) {
    open_text_group(out, id, tick_font, text_colour);
    double y = top;
    for (const std::string& paragraph : paragraphs) {
        for (const std::string& line :
             fit_lines(paragraph, text_width_room, tick_font, font_weight::normal, 4)) {
            // Moves down before writing, as y is the base line of the text. From a top of 700,
            // three lines stand at 717, 734 and 751, and the function returns 757.
            y += line_height;
            append_text_element(out, text_left, y, "", line);
        }
    }
    out += "</g>\n";
    return y + 6;
}

// Counts all observations in the first sentence, including those not drawn; the last sentence,
// present only when some are left out, accounts for the difference.
std::vector<std::string> caption_of(const plot_script& script, const point_set& points) {
    std::vector<std::string> caption;
    const std::string source = " from " + script.comparison_name;
    if (!points.is_density()) {
        // The singular needs its own ending as well, since "each marked" would read wrongly for
        // one point.
        caption.push_back(count_text(points.observations(), "point", "points") + source +
                          (points.observations() == 1 ? ", marked" : ", each marked") +
                          ": data value across, fitted value up");
    } else {
        caption.push_back(count_text(points.observations(), "point", "points") + source +
                          ", too many to mark one by one: drawn as their density, each cell of "
                          "about 2 \xC3\x97 2 pixels shaded by the number of points in it, from "
                          "1 to " +
                          std::to_string(points.densest()) + " (darkest)");
    }
    caption.push_back("Below, with the same data value across: the residual, data value minus "
                      "fitted value, of each point drawn; the exact fit is the zero line, and "
                      "the band reaches its half-width to either side.");
    if (points.left_out() > 0)
        caption.push_back(
            points.left_out() == 1
                ? "1 point lies outside the axes or is not a number, and is not drawn"
                : std::to_string(points.left_out()) +
                      " points lie outside the axes or are not numbers, and are not drawn");
    return caption;
}

// The shades with the least count of each under its left end and the
// densest count at the right end of the last; returns where the next text
// may begin.
double draw_shade_scale(std::string& out, const std::vector<std::uint32_t>& floors,
                        std::uint32_t densest, double top) {
    constexpr double swatch = 72, swatch_height = 16;
    open_text_group(out, "shades", tick_font, text_colour);
    append_text_element(out, text_left, top + line_height, "", "Points per cell:");
    // The boxes start 8 pixels below the base line of the heading, with their labels under them.
    const double row = top + line_height + 8;
    // Moved in by 8 pixels because the first label is centred on the left end of its box and
    // reaches out beyond it.
    const double left = text_left + 8;
    // There are at most as many floors as shades, so k stays within density_shades; a short scale
    // draws fewer boxes.
    for (std::size_t k = 0; k < floors.size(); ++k) {
        const double x = left + swatch * static_cast<double>(k);
        append_rect(out, {}, {x, row, swatch, swatch_height}, density_shades[k]);
        append_text_element(out, x, row + swatch_height + 15, "text-anchor=\"middle\"",
                            std::to_string(floors[k]));
    }
    // When the last floor is itself the densest count, its label already says so: floors 1, 2, 3
    // with a densest count of 3 get no end label, while 422 with 1000 gets one.
    if (densest > floors.back())
        append_text_element(out, left + swatch * static_cast<double>(floors.size()),
                            row + swatch_height + 15, "text-anchor=\"middle\"",
                            std::to_string(densest));
    out += "</g>\n";
    return row + swatch_height + 22;
}

} // namespace

// Call it once all points have been added, because the residual axis depends on the residuals seen
// so far. The axes come from the point set and not from the script, so that the picture uses the
// ones its cells were counted on.
picture_layout layout_of(const plot_script& script, const point_set& points) {
    picture_layout layout;
    layout.title =
        fit_lines(script.heading, picture_width - 40, title_font, font_weight::bold, title_lines);
    // The first title line stands at 28 and each further one 19 lower, with 24 left before the
    // panel: one line gives 52, two give 71. The title needs at least one line, as size() - 1 is
    // unsigned and would wrap around at zero.
    layout.main_top = 28 + 19 * static_cast<double>(layout.title.size() - 1) + 24;
    layout.residual_top = layout.main_top + main_height + panel_gap;
    layout.across = points.data();
    layout.up = points.fitted();
    layout.residual = points.residual_axis();
    return layout;
}

std::string svg_picture(const plot_script& script, const point_set& points) {
    const picture_layout layout = layout_of(script, points);
    const band_shape band = band_of(script, layout);
    const axes ticks{axis_ticks(layout.across, plot_width, true),
                     axis_ticks(layout.up, main_height, false),
                     axis_ticks(layout.residual, residual_height, false)};
    // One set of floors serves both panels and the scale in the text, which keeps the colours
    // comparable. It is read only when the points are a density.
    const std::vector<std::uint32_t> floors = shade_floors(points.densest());

    std::string body;
    // An estimate that saves regrowth, not a limit: 2 MiB for a density, otherwise 80 bytes for
    // each point, so 20000 marked points reserve 1608192 bytes.
    body.reserve(points.is_density() ? std::size_t{1} << 21 : 8192 + 80 * points.points().size());
    // Comes first because it covers the whole picture; without it the background would be
    // transparent.
    body += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    body += "<g id=\"heading\" font-size=\"";
    body += number_text(title_font);
    body += "\" font-weight=\"bold\" fill=\"";
    body += text_colour;
    body += "\">\n";
    // The 28 and 19 are the same numbers as in layout_of, which sets the top of the main panel by
    // them; change them together.
    for (std::size_t i = 0; i < layout.title.size(); ++i)
        append_text_element(body, picture_width / 2.0, 28 + 19 * static_cast<double>(i),
                            "text-anchor=\"middle\"", layout.title[i]);
    body += "</g>\n";
    // The grid goes under the contents of the panels, and the frames and ticks over them.
    draw_grid(body, layout, ticks);
    draw_main_panel(body, script, layout, points, band, floors);
    draw_residual_panel(body, layout, points, band, floors);
    draw_frames_and_ticks(body, layout, ticks);
    // Each call takes the y returned by the one before, so a caption that needs more lines pushes
    // down what follows instead of running into it.
    double y = draw_axis_titles(body, layout, ticks);
    y = draw_legend(body, script, band, y);
    y = draw_paragraphs(body, "caption", caption_of(script, points), y);
    if (points.is_density()) y = draw_shade_scale(body, floors, points.densest(), y);
    y += line_height;
    append_text_element(body, text_left, y,
                        std::string("id=\"version\" font-size=\"12\" fill=\"") + quiet_colour + '"',
                        fit_line(script.version, text_width_room, tick_font));
    // Rounded up so that the last text is not cut off; the 10 pixels leave room below its base
    // line.
    const int height = static_cast<int>(std::ceil(y + 10));

    std::string out;
    out.reserve(body.size() + 512);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(picture_width) +
           "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
           std::to_string(picture_width) + ' ' + std::to_string(height) +
           "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
    out += "<title>";
    // The full title of the script, not fitted to a width: this element names the document and is
    // not drawn in the picture. It passes through append_text as plain text, while the body is
    // finished markup and is added as it stands.
    append_text(out, script.title);
    out += "</title>\n";
    out += body;
    out += "</svg>\n";
    return out;
}

} // namespace zanfo::plot
