#include "plot/svg_picture.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "plot/axis_ticks.hpp"

namespace zanfo::plot {
namespace {

constexpr const char* frame_colour = "#333333";
constexpr const char* grid_colour = "#e8e8e8";
constexpr const char* band_edge_colour = "#d9a441";
constexpr const char* text_colour = "#222222";
// Light to dark: a cell's shade grows with the logarithm of its count.
constexpr std::array<const char*, 8> density_shades = {"#c6dbef", "#9ecae1", "#6baed6", "#4292c6",
                                                       "#2171b5", "#08519c", "#08306b", "#041e42"};

constexpr std::string_view replacement_character = "\xEF\xBF\xBD"; // U+FFFD

// Text for an XML text node or attribute. The data path comes from the
// user's file system and may hold any byte: what is not well-formed UTF-8, or
// a control character that XML forbids, becomes U+FFFD, so the document stays
// well-formed.
void append_text(std::string& out, std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c == '"')
                out += "&quot;";
            else if (c == '\t' || (c >= 0x20 && c != 0x7f))
                out += static_cast<char>(c);
            else
                out += replacement_character;
            ++i;
            continue;
        }
        // A multi-byte sequence: its length from the lead byte, the range of
        // its second byte so that overlong forms and surrogates are refused.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            valid = byte(i + k) >= lo && byte(i + k) <= hi;
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += replacement_character;
            ++i;
        }
    }
}

// A pixel coordinate to a hundredth. A band far wider than the range puts
// vertices far off the plot; held within a million pixels they leave what
// the clip shows unchanged, as each such vertex lies on an edge parallel to
// an axis.
void append_coordinate(std::string& out, double value) {
    if (!(value > -1e6)) value = -1e6;
    if (value > 1e6) value = 1e6;
    value = std::round(value * 100) / 100;
    if (value == 0) value = 0; // no "-0.00"
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    out.append(text, result.ptr);
}

// A path's move to (x, y).
void append_move(std::string& out, double x, double y) {
    out += 'M';
    append_coordinate(out, x);
    out += ' ';
    append_coordinate(out, y);
}

void append_attribute(std::string& out, std::string_view name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_coordinate(out, value);
    out += '"';
}

void append_text_element(std::string& out, double x, double y, std::string_view attributes,
                         std::string_view text) {
    out += "<text";
    append_attribute(out, "x", x);
    append_attribute(out, "y", y);
    if (!attributes.empty()) {
        out += ' ';
        out += attributes;
    }
    out += '>';
    append_text(out, text);
    out += "</text>\n";
}

std::string count_text(std::int64_t n, std::string_view one, std::string_view many) {
    std::string text = std::to_string(n);
    text += ' ';
    text += n == 1 ? one : many;
    return text;
}

struct axes_text {
    std::string grid;  // under the figures, inside the plot area
    std::string ticks; // over them, outside: the ticks and their labels
};

axes_text axes_of(const plot_script& script) {
    const double right = plot_left + plot_size;
    const double bottom = plot_top + plot_size;
    const std::vector<axis_tick> across = axis_ticks(script.data, plot_size, true);
    const std::vector<axis_tick> up = axis_ticks(script.fitted, plot_size, false);
    std::string grid, ticks;
    for (const axis_tick& t : across) {
        const double x = pixel_x(t.value, script.data);
        append_move(grid, x, plot_top);
        grid += 'V';
        append_coordinate(grid, bottom);
        append_move(ticks, x, bottom);
        ticks += "v6";
    }
    for (const axis_tick& t : up) {
        const double y = pixel_y(t.value, script.fitted);
        append_move(grid, plot_left, y);
        grid += 'H';
        append_coordinate(grid, right);
        append_move(ticks, plot_left - 6, y);
        ticks += "h6";
    }
    axes_text text;
    text.grid = std::string("<path id=\"grid\" d=\"") + grid + "\" stroke=\"" + grid_colour +
                "\" stroke-width=\"1\" fill=\"none\"/>\n";
    text.ticks = std::string("<path id=\"ticks\" d=\"") + ticks + "\" stroke=\"" + frame_colour +
                 "\" stroke-width=\"1\" fill=\"none\"/>\n";
    text.ticks += "<g id=\"tick-labels\" font-size=\"12\" fill=\"";
    text.ticks += text_colour;
    text.ticks += "\">\n";
    for (const axis_tick& t : across)
        append_text_element(text.ticks, pixel_x(t.value, script.data), bottom + 22,
                            "text-anchor=\"middle\"", t.label);
    for (const axis_tick& t : up)
        append_text_element(text.ticks, plot_left - 10, pixel_y(t.value, script.fitted) + 4,
                            "text-anchor=\"end\"", t.label);
    text.ticks += "</g>\n";
    return text;
}

std::string band_points(const plot_script& script) {
    std::string text;
    for (std::size_t i = 0; i < script.band.size(); ++i) {
        if (i > 0) text += ' ';
        append_coordinate(text, pixel_x(script.band[i].x, script.data));
        text += ',';
        append_coordinate(text, pixel_y(script.band[i].y, script.fitted));
    }
    return text;
}

void append_diagonal(std::string& out, const plot_script& script) {
    out += "<line id=\"diagonal\"";
    append_attribute(out, "x1", pixel_x(script.diagonal[0].x, script.data));
    append_attribute(out, "y1", pixel_y(script.diagonal[0].y, script.fitted));
    append_attribute(out, "x2", pixel_x(script.diagonal[1].x, script.data));
    append_attribute(out, "y2", pixel_y(script.diagonal[1].y, script.fitted));
    out += " stroke=\"";
    out += diagonal_colour;
    out += "\" stroke-width=\"2\"/>\n";
}

} // namespace

std::string svg_picture(const plot_script& script, const point_set& points) {
    std::string out;
    out.reserve(points.is_density() ? std::size_t{1} << 21 : 4096 + 40 * points.points().size());
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(picture_width) +
           "\" height=\"" + std::to_string(picture_height) + "\" viewBox=\"0 0 " +
           std::to_string(picture_width) + ' ' + std::to_string(picture_height) +
           "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
    out += "<title>";
    append_text(out, script.title);
    out += "</title>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    // A long data path would run off the picture: such a heading is squeezed
    // into its width instead.
    std::size_t characters = 0;
    for (const char c : script.heading)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    const bool squeezed = static_cast<double>(characters) * 9.5 > 720;
    append_text_element(
        out, squeezed ? picture_width / 2.0 : plot_left + plot_size / 2, 36,
        squeezed ? "text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\" "
                   "fill=\"#222222\" textLength=\"770\" lengthAdjust=\"spacingAndGlyphs\""
                 : "text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\" fill=\"#222222\"",
        script.heading);

    out += "<defs><clipPath id=\"plot-area\"><rect";
    append_attribute(out, "x", plot_left);
    append_attribute(out, "y", plot_top);
    append_attribute(out, "width", plot_size);
    append_attribute(out, "height", plot_size);
    out += "/></clipPath></defs>\n<g clip-path=\"url(#plot-area)\">\n";
    const axes_text axes = axes_of(script);
    out += axes.grid;

    out += "<polygon id=\"band\" points=\"" + band_points(script) + "\" fill=\"";
    out += band_colour;
    out += "\" stroke=\"";
    out += band_edge_colour;
    out += "\" stroke-width=\"1\"/>\n";

    // Marks go over the diagonal, so that a point on it stays visible; a
    // density goes under it, so that the diagonal does.
    std::string diagonal;
    append_diagonal(diagonal, script);
    if (!points.is_density()) out += diagonal;
    out += "</g>\n";
    // Under the marks, so that a mark at the end of an axis shows whole; the
    // marks need no clip, as only points on the axes are kept.
    out += "<rect id=\"frame\"";
    append_attribute(out, "x", plot_left);
    append_attribute(out, "y", plot_top);
    append_attribute(out, "width", plot_size);
    append_attribute(out, "height", plot_size);
    out += " fill=\"none\" stroke=\"";
    out += frame_colour;
    out += "\" stroke-width=\"1\"/>\n";

    std::uint32_t densest = 0;
    if (!points.is_density()) {
        out += "<g id=\"points\" fill=\"";
        out += point_colour;
        out += "\">\n";
        for (const plot_point& p : points.points()) {
            out += "<circle";
            append_attribute(out, "cx", pixel_x(p.x, script.data));
            append_attribute(out, "cy", pixel_y(p.y, script.fitted));
            append_attribute(out, "r", point_radius);
            out += "/>\n";
        }
        out += "</g>\n";
    } else {
        densest = points.densest();
        // Shade k from count threshold[k] on: equal steps of the logarithm.
        std::array<double, density_shades.size()> threshold{};
        for (std::size_t k = 0; k < threshold.size(); ++k)
            threshold[k] = std::pow(static_cast<double>(densest),
                                    static_cast<double>(k) / static_cast<double>(threshold.size()));
        const auto shade_of = [&](std::uint32_t count) {
            std::size_t k = 0;
            while (k + 1 < threshold.size() && static_cast<double>(count) >= threshold[k + 1]) ++k;
            return k;
        };
        std::array<std::string, density_shades.size()> runs;
        const std::vector<std::uint32_t>& cells = points.cells();
        const auto n = static_cast<std::size_t>(density_cells);
        for (std::size_t row = 0; row < n; ++row) {
            const std::size_t top = n - 1 - row; // rows count up, pixels down
            for (std::size_t col = 0; col < n;) {
                const std::uint32_t count = cells[row * n + col];
                if (count == 0) {
                    ++col;
                    continue;
                }
                const std::size_t shade = shade_of(count);
                std::size_t end = col + 1;
                while (end < n && cells[row * n + end] != 0 &&
                       shade_of(cells[row * n + end]) == shade)
                    ++end;
                std::string& d = runs[shade];
                d += 'M' + std::to_string(col) + ' ' + std::to_string(top) + 'h' +
                     std::to_string(end - col) + "v1h-" + std::to_string(end - col) + 'z';
                col = end;
            }
        }
        out += "<g id=\"density\" transform=\"translate(";
        append_coordinate(out, plot_left);
        out += ' ';
        append_coordinate(out, plot_top);
        out += ") scale(";
        append_coordinate(out, plot_size / density_cells);
        out += ")\">\n";
        for (std::size_t k = 0; k < runs.size(); ++k) {
            if (runs[k].empty()) continue;
            out += "<path fill=\"";
            out += density_shades[k];
            out += "\" d=\"" + runs[k] + "\"/>\n";
        }
        out += "</g>\n";
        out += "<g clip-path=\"url(#plot-area)\">\n";
        out += diagonal;
        out += "<polygon id=\"band-edge\" points=\"" + band_points(script) +
               "\" fill=\"none\" stroke=\"";
        out += band_edge_colour;
        out += "\" stroke-width=\"1\"/>\n</g>\n";
    }
    out += axes.ticks;

    const double bottom = plot_top + plot_size;
    append_text_element(out, plot_left + plot_size / 2, bottom + 44,
                        "text-anchor=\"middle\" font-size=\"13\" fill=\"#222222\"", "DATA");
    out += "<text x=\"0\" y=\"0\" transform=\"translate(";
    append_coordinate(out, 34);
    out += ' ';
    append_coordinate(out, plot_top + plot_size / 2);
    out += ") rotate(-90)\" text-anchor=\"middle\" font-size=\"13\" "
           "fill=\"#222222\">CURVE-FIT</text>\n";

    // The legend: the two figures with their labels.
    const double legend_y = bottom + 72;
    out += "<g id=\"legend\" font-size=\"13\" fill=\"#222222\">\n<line";
    append_attribute(out, "x1", plot_left);
    append_attribute(out, "y1", legend_y - 4);
    append_attribute(out, "x2", plot_left + 30);
    append_attribute(out, "y2", legend_y - 4);
    out += " stroke=\"";
    out += diagonal_colour;
    out += "\" stroke-width=\"2\"/>\n";
    append_text_element(out, plot_left + 38, legend_y, "", script.exact_label);
    out += "<rect";
    append_attribute(out, "x", plot_left + 330);
    append_attribute(out, "y", legend_y - 11);
    append_attribute(out, "width", 30);
    append_attribute(out, "height", 14);
    out += " fill=\"";
    out += band_colour;
    out += "\" stroke=\"";
    out += band_edge_colour;
    out += "\" stroke-width=\"1\"/>\n";
    append_text_element(out, plot_left + 368, legend_y, "", script.band_label);
    out += "</g>\n";

    // The caption: what the marks are, and what is not drawn.
    std::vector<std::string> caption;
    const std::string source = " from " + script.comparison_name;
    if (!points.is_density()) {
        caption.push_back(count_text(points.observations(), "point", "points") + source +
                          (points.observations() == 1 ? ", marked" : ", each marked") +
                          ": data value across, fitted value up");
    } else {
        caption.push_back(count_text(points.observations(), "point", "points") + source +
                          ", too many to mark one by one: drawn as their density,");
        caption.push_back("each of the " + std::to_string(density_cells) + " \xC3\x97 " +
                          std::to_string(density_cells) +
                          " cells shaded by the number of points in it, from 1 to " +
                          std::to_string(densest) + " (darkest)");
    }
    if (points.left_out() > 0)
        caption.push_back(
            points.left_out() == 1
                ? "1 point lies outside the axes or is not a number, and is not drawn"
                : std::to_string(points.left_out()) +
                      " points lie outside the axes or are not numbers, and are not drawn");
    out += "<g id=\"caption\" font-size=\"12\" fill=\"#222222\">\n";
    for (std::size_t i = 0; i < caption.size(); ++i)
        append_text_element(out, plot_left, legend_y + 26 + 16 * static_cast<double>(i), "",
                            caption[i]);
    out += "</g>\n";
    if (points.is_density()) {
        const double shades_left = plot_left + plot_size - 230;
        out += "<g id=\"shades\" font-size=\"11\" fill=\"#555555\">\n";
        append_text_element(out, shades_left - 6, picture_height - 13, "text-anchor=\"end\"", "1");
        append_text_element(out, shades_left + 166, picture_height - 13, "",
                            std::to_string(densest));
        for (std::size_t k = 0; k < density_shades.size(); ++k) {
            out += "<rect";
            append_attribute(out, "x", shades_left + 20 * static_cast<double>(k));
            append_attribute(out, "y", picture_height - 22);
            append_attribute(out, "width", 20);
            append_attribute(out, "height", 10);
            out += " fill=\"";
            out += density_shades[k];
            out += "\"/>\n";
        }
        out += "</g>\n";
    }

    append_text_element(out, 12, picture_height - 12, "font-size=\"11\" fill=\"#555555\"",
                        script.version);
    out += "</svg>\n";
    return out;
}

} // namespace zanfo::plot
