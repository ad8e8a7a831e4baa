#pragma once
// What the viewer takes from ZANFO.PLT. The script was written for another
// plotting program; only the lines at their known places are read, each
// checked for the form the fitter writes.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace zanfo::plot {

struct plot_point {
    double x = 0.0; // data value
    double y = 0.0; // fitted value
};

struct value_range {
    double low = 0.0;
    double high = 0.0;
};

struct fit_heading {
    std::string data_path;
    long Nc = 0;
    long No = 0;
    long terms = 0;
    bool operator==(const fit_heading&) const = default;
};

struct plot_script {
    std::string title;   // line 1 without the plotter's name
    std::string heading; // line 25, as the plotter puts it above the plot
    fit_heading fit;     // what lines 1 and 25 both say
    std::string version; // line 10, the text the plotter puts at the lower left
    value_range data;    // line 27: across
    value_range fitted;  // line 29: up
    std::string exact_label;
    std::string band_label;
    std::string comparison_name; // line 37, relative to the script's folder
    std::array<plot_point, 2> diagonal;
    std::array<plot_point, 7> band; // closed: the first vertex again at the end
};

// name is the file as the messages show it. A fault throws plot_failure
// naming the line and what it should have held.
plot_script parse_plot_script(std::string_view text, std::string_view name);

// Reads and parses a script; a missing file, a directory or a file far too
// large for a script fails here.
plot_script read_plot_script(const std::filesystem::path& path);

// The band's half-width as the script draws it: how far its second vertex
// lies from its first. Not negative; 0 for a band that is no number.
double band_half_width(const plot_script& script);

// The two numbers of a "%G %G" line, blanks around and between them.
bool parse_point(std::string_view line, plot_point& point);

} // namespace zanfo::plot
