#pragma once
// The XML text of the picture: escaped text, coordinates to a hundredth and
// the few elements that the drawing is made of, appended to a string.
#include <string>
#include <string_view>
#include <vector>

#include "plot/pixels.hpp"

namespace zanfo::plot {

// Text for an XML text node or attribute. The data path comes from the
// user's file system and may hold any byte: what is not well-formed UTF-8, or
// a control character that XML forbids, becomes U+FFFD, so the document stays
// well-formed.
void append_text(std::string& out, std::string_view text);

// A pixel coordinate to a hundredth, held within a million pixels.
void append_coordinate(std::string& out, double value);

// A path's move to (x, y).
void append_move(std::string& out, double x, double y);

// ` name="value"`, the value a coordinate.
void append_attribute(std::string& out, std::string_view name, double value);

// A <text> element at (x, y); attributes, when there are any, go in as they
// are.
void append_text_element(std::string& out, double x, double y, std::string_view attributes,
                         std::string_view text);

// A <line> from a to b; extra, when there is any, is more attributes as they
// are.
void append_line(std::string& out, std::string_view id, pixel a, pixel b, std::string_view colour,
                 double width, std::string_view extra = {});

// A <rect> filled with fill, framed one pixel wide when stroke is given.
void append_rect(std::string& out, std::string_view id, const panel& r, std::string_view fill,
                 std::string_view stroke = {});

// `<g id="ID" font-size="SIZE" fill="COLOUR">` and its line end: a group of
// texts of one size and colour.
void open_text_group(std::string& out, std::string_view id, double font_size,
                     std::string_view colour);

// The points of a <polygon>: "x,y x,y ...".
std::string points_text(const std::vector<pixel>& polygon);

// A size or a count as the picture's texts show it: its "%G" text.
std::string number_text(double value);

} // namespace zanfo::plot
