#include "writers/write_plot.hpp"

#include <string_view>

#include "base/format_number.hpp"
#include "base/line_text.hpp"
#include "base/result_file.hpp"

namespace zanfo {
namespace {

void append_point(std::string& text, double x, double y) {
    char number[number_text_size];
    text.append(number, format_number(x, number));
    text += ' ';
    text.append(number, format_number(y, number));
    text += '\n';
}

std::string heading_values(const plot_values& values, std::string_view variables,
                           std::string_view order, std::string_view terms) {
    std::string text(values.data_path);
    text += variables;
    text += std::to_string(values.Nc);
    text += order;
    text += std::to_string(values.No);
    text += terms;
    text += std::to_string(values.terms);
    text += '\n';
    return text;
}

} // namespace

std::string plot_text(const plot_values& values) {
    const double Ymin = values.Ymin;
    const double Ymax = values.Ymax;
    const double d = values.band;

    std::string text = "VESKO ZANFO/";
    text += version_text;
    text += ": data file=";
    text += heading_values(values, ", variables=", ", order=", ", terms=");
    text += "???\n!ALTER\n!STAND\n!MAP!\n!DRAW\n!RELATIVE\n!BOUNDS\n0 0 100 100\n";
    text += "\">^ZANFO/";
    text += version_text;
    text += "\"\n";
    text += "0 0 -.5 1.333 0 0 0 1\n"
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
    text += "FILE=" + heading_values(values, ", VARIABLES=", ", ORDER=", ", TERMS=");
    text += "DATA\n";
    append_point(text, Ymin, Ymax);
    text += "CURVE-FIT\n";
    append_point(text, Ymin, Ymax);
    text += "NUL\n"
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
    append_point(text, Ymin, Ymin);
    append_point(text, Ymax, Ymax);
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

void write_plot(const plot_values& values, const std::optional<file_identity>& data_file,
                std::ostream& console) {
    console << "to plot results enter VESKO ZANFO.PLT\n";
    result_file out;
    out.create("ZANFO.PLT", data_file);
    out.write(plot_text(values));
    out.close();
}

} // namespace zanfo
