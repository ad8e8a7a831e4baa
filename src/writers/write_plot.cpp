/*
 * Builds the plot script as one string in memory, then writes it in a single call. Fixed blocks of
 * lines alternate with lines that carry the run's values. Compile-time checks count the newlines
 * of the blocks and compare them with the places in plot_lines. They cannot see plot_text itself,
 * so its appends must keep the order the checks assume, one line for each value line between
 * blocks.
 */
#include "writers/write_plot.hpp"

#include <string_view>

#include "base/format_number.hpp"
#include "base/plot_script_lines.hpp"
#include "base/result_file.hpp"
#include "base/result_path.hpp"
#include "base/version.hpp"

namespace zanfo {
namespace {

// The length from format_number leaves out the terminator, so one buffer serves both numbers and
// no zero byte enters the text.
void append_point(std::string& text, double x, double y) {
    char number[number_text_size];
    text.append(number, format_number(x, number));
    text += ' ';
    text.append(number, format_number(y, number));
    text += '\n';
}

// The labels are parameters because the script states these values twice, in lower and in upper
// case. The text ends its own line: 3, 2 and 6 give ", variables=3, order=2, terms=6" and a
// newline after the path.
std::string heading_values(const plot_values& values, std::string_view variables,
                           std::string_view order, std::string_view terms) {
    std::string text;
    plot_lines::append_path(text, values.data_path);
    text += variables;
    text += std::to_string(values.Nc);
    text += order;
    text += std::to_string(values.No);
    text += terms;
    text += std::to_string(values.terms);
    text += '\n';
    return text;
}

// The fixed lines between those that carry values. The viewer finds each line
// it reads at the place base/plot_script_lines.hpp gives; these checks hold
// the text here to the same places.
constexpr std::string_view frame_lines =
    "???\n!ALTER\n!STAND\n!MAP!\n!DRAW\n!RELATIVE\n!BOUNDS\n0 0 100 100\n";
constexpr std::string_view box_lines = "0 0 -.5 1.333 0 0 0 1\n"
                                       "\"<^||||||||/:DATE:/\"\n"
                                       "100 0 -.5 1.333 0 0 0 1\n"
                                       "5 2 1\n"
                                       "  0   0\n"
                                       "100   0\n"
                                       "100 100\n"
                                       "  0 100\n"
                                       "  0   0\n"
                                       "!PLOT\n"
                                       "BOUNDS\n"
                                       "3 3 97 97\n"
                                       "TICKS\n"
                                       "ABOVE\n";
// ZANFO.OUT has to stay the name that comparison_writer::create uses; the checks below hold only
// its place.
constexpr std::string_view legend_lines = "NUL\n"
                                          "1 2 2\n"
                                          "1 1 1 1 2\n"
                                          "EXACT FIT WITH DATA\n"
                                          "1 1 1 1 1\n"
                                          "95;% CONFIDENCE INTERVAL\n"
                                          "NEWFILE\n"
                                          "ZANFO.OUT\n"
                                          "2 1 2\n"
                                          "1 2 1 2 2\n"
                                          "\n"
                                          "!DRAW\n"
                                          "!RELATIVE\n"
                                          "2 2 1\n";

// Counts newlines, so a last line without one would be missed.
constexpr int lines_in(std::string_view text) {
    int n = 0;
    for (const char c : text) n += c == '\n';
    return n;
}
// The number of the line that begins with line, in text whose first line is
// number first.
constexpr int line_of(std::string_view text, std::string_view line, int first) {
    return first + lines_in(text.substr(0, text.find(line)));
}

namespace at = plot_lines;
static_assert(at::heading + 1 + lines_in(frame_lines) == at::version);
static_assert(at::version + 1 + lines_in(box_lines) == at::fit_heading);
static_assert(at::data_word == at::fit_heading + 1 && at::data_range == at::data_word + 1 &&
              at::fitted_word == at::data_range + 1 && at::fitted_range == at::fitted_word + 1);
constexpr int legend_first = at::fitted_range + 1;
static_assert(line_of(legend_lines, "EXACT FIT WITH DATA\n", legend_first) == at::exact_label);
static_assert(line_of(legend_lines, "95;% CONFIDENCE", legend_first) == at::band_label);
static_assert(line_of(legend_lines, "NEWFILE\n", legend_first) == at::newfile_word);
static_assert(line_of(legend_lines, "ZANFO.OUT\n", legend_first) == at::comparison_name);
static_assert(legend_first + lines_in(legend_lines) - 1 == at::diagonal_count);

} // namespace

std::string plot_text(const plot_values& values) {
    const double Ymin = values.Ymin;
    const double Ymax = values.Ymax;
    const double d = values.band;

    std::string text = "VESKO ZANFO/";
    text += version_text;
    text += ": data file=";
    text += heading_values(values, ", variables=", ", order=", ", terms=");
    text += frame_lines;
    text += "\">^ZANFO/";
    text += version_text;
    text += "\"\n";
    text += box_lines;
    text += "FILE=" + heading_values(values, ", VARIABLES=", ", ORDER=", ", TERMS=");
    text += "DATA\n";
    // This pair is a range, smallest then largest, not a point; data and fit are given the same
    // one.
    append_point(text, Ymin, Ymax);
    text += "CURVE-FIT\n";
    append_point(text, Ymin, Ymax);
    text += legend_lines;
    append_point(text, Ymin, Ymin);
    append_point(text, Ymax, Ymax);
    // The 7 is the number of points that follow, the first repeated to close the outline. With
    // Ymin 0, Ymax 10 and d 1 they run (0,0), (1,0), (10,9), (10,10), (9,10), (0,1), (0,0): the
    // strip within 1 of the diagonal, cut off at the corners of the range.
    text += "7 1 1\n";
    append_point(text, Ymin, Ymin);
    append_point(text, Ymin + d, Ymin);
    append_point(text, Ymax, Ymax - d);
    append_point(text, Ymax, Ymax);
    append_point(text, Ymax - d, Ymax);
    append_point(text, Ymin, Ymin + d);
    append_point(text, Ymin, Ymin);
    text += "!END\n";
    return text;
}

file_written write_plot(const plot_values& values, std::span<const file_identity> data_files,
                        std::ostream& console, const std::string& folder) {
    console << "to plot results enter VESKO ZANFO.PLT\n";
    result_file out;
    out.create(result_path(folder, "ZANFO.PLT").c_str(), data_files);
    out.write(plot_text(values));
    return out.close();
}

} // namespace zanfo
