/*
 * Builds SVG markup by appending to a string that the caller owns. Each element is put together
 * from its opening, its numeric attributes and its closing, and coordinates, lengths and stroke
 * widths go through append_coordinate, so they are bounded and rounded alike. Only the content of
 * a text element is escaped, by append_text; ids, colours and ready-made attributes are copied as
 * they stand and must already be valid XML.
 */
#include "plot/svg_text.hpp"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "base/double_chars.hpp"
#include "base/format_number.hpp"

namespace zanfo::plot {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD"; // U+FFFD

void append_attributes(std::string& out,
                       std::initializer_list<std::pair<std::string_view, double>> attributes) {
    for (const auto& [name, value] : attributes) append_attribute(out, name, value);
}

// "<tag", with the id when there is one.
void open_element(std::string& out, std::string_view tag, std::string_view id) {
    out += '<';
    out += tag;
    if (id.empty()) return;
    out += " id=\"";
    out += id;
    out += '"';
}

} // namespace

void append_text(std::string& out, std::string_view text) {
    // Plain char may be signed: without the cast a byte such as 0xE2 would be negative and pass
    // the ASCII test below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            // Tab is the one control character kept; line feed, carriage return and 0x7F are
            // replaced too, so the text stays on one line.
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
        // The range of an ordinary continuation byte; four lead bytes narrow it for the second
        // byte only.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // E0 with a second byte below A0 would encode less than U+0800, which fits in two
            // bytes; ED with one above 9F would encode a surrogate.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            // F0 with a second byte below 90 would encode less than U+10000, and F4 with one above
            // 8F would go past U+10FFFF.
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        // Length 0 means a byte that cannot lead, such as a stray continuation byte. The bound is
        // tested before any further byte is read, so a sequence cut off by the end of the text is
        // refused.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            valid = byte(i + k) >= lo && byte(i + k) <= hi;
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only the lead byte is used up, so the next byte is judged afresh: E2 82 41 gives two
            // replacement characters and then "A".
            out += replacement_character;
            ++i;
        }
    }
}

// A band far wider than the range puts vertices far off the plot; held
// within a million pixels they leave what the clip shows unchanged, as each
// such vertex lies on an edge parallel to an axis.
void append_coordinate(std::string& out, double value) {
    // Written as a negation so that NaN, which fails every comparison, also becomes -1e6 and never
    // reaches the text.
    if (!(value > -1e6)) value = -1e6;
    if (value > 1e6) value = 1e6;
    // Rounding first lets the next line catch small negatives: -0.004 rounds to -0, which then
    // becomes plain 0.
    value = std::round(value * 100) / 100;
    if (value == 0) value = 0; // no "-0.00"
    // The longest text is "-1000000.00", 11 characters, so the buffer cannot run out.
    char text[32];
    const auto result =
        double_to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    out.append(text, result.ptr);
}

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

void append_line(std::string& out, std::string_view id, pixel a, pixel b, std::string_view colour,
                 double width, std::string_view extra) {
    open_element(out, "line", id);
    append_attributes(out, {{"x1", a.x}, {"y1", a.y}, {"x2", b.x}, {"y2", b.y}});
    out += " stroke=\"";
    out += colour;
    out += "\"";
    append_attribute(out, "stroke-width", width);
    if (!extra.empty()) {
        out += ' ';
        out += extra;
    }
    out += "/>\n";
}

void append_rect(std::string& out, std::string_view id, const panel& r, std::string_view fill,
                 std::string_view stroke) {
    open_element(out, "rect", id);
    append_attributes(out, {{"x", r.left}, {"y", r.top}, {"width", r.width}, {"height", r.height}});
    out += " fill=\"";
    out += fill;
    out += '"';
    if (!stroke.empty()) {
        out += " stroke=\"";
        out += stroke;
        out += "\" stroke-width=\"1\"";
    }
    out += "/>\n";
}

void open_text_group(std::string& out, std::string_view id, double font_size,
                     std::string_view colour) {
    // The group is left open: the caller appends its texts and then the closing tag.
    out += "<g id=\"";
    out += id;
    out += "\" font-size=\"";
    out += number_text(font_size);
    out += "\" fill=\"";
    out += colour;
    out += "\">\n";
}

std::string points_text(const std::vector<pixel>& polygon) {
    std::string text;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        if (i > 0) text += ' ';
        append_coordinate(text, polygon[i].x);
        text += ',';
        append_coordinate(text, polygon[i].y);
    }
    return text;
}

// Does not go through append_coordinate, so a count is neither held within a million nor given two
// decimals.
std::string number_text(double value) {
    char text[number_text_size];
    return {text, format_number(value, text)};
}

} // namespace zanfo::plot
