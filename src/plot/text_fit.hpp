#pragma once
// Texts fitted into the room the picture has for them. The picture is drawn
// without the browser's help, so widths are estimated from the advance
// widths of the picture's first font, DejaVu Sans, the widest of those it
// names: a text that fits by this estimate fits in any of them.
#include <string>
#include <string_view>
#include <vector>

namespace zanfo::plot {

enum class font_weight { normal, bold };

// The width in pixels of a UTF-8 text at font_size pixels, never less than
// the browser draws it.
double text_width(std::string_view text, double font_size,
                  font_weight weight = font_weight::normal);

// The text broken into at most max_lines lines of at most width pixels:
// between words where it can, inside a word that is wider than a line. A text
// that needs more lines loses characters from its middle, where "\u2026"
// stands for them, so that both of its ends stay: the start of a data path
// and the numbers behind it. Never squeezed, never wider than width.
std::vector<std::string> fit_lines(std::string_view text, double width, double font_size,
                                   font_weight weight, int max_lines);

// One line: fit_lines with max_lines 1.
std::string fit_line(std::string_view text, double width, double font_size,
                     font_weight weight = font_weight::normal);

} // namespace zanfo::plot
