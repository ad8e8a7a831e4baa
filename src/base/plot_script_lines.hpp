#pragma once
// Where each line of ZANFO.PLT stands that carries a value or that the viewer
// checks. The fitter writes the script and zanfo-plot reads it back; both take
// the places from here, so that neither can move a line without the other.
// Numbers count from 1, as an editor shows them.
#include <cstddef>
#include <string>
#include <string_view>

namespace zanfo::plot_lines {

constexpr int heading = 1;       // "VESKO ZANFO/version: data file=PATH, variables=N, ..."
constexpr int version = 10;      // "\">^ZANFO/version\""
constexpr int fit_heading = 25;  // "FILE=PATH, VARIABLES=N, ORDER=N, TERMS=N"
constexpr int data_word = 26;    // "DATA"
constexpr int data_range = 27;   // Ymin Ymax
constexpr int fitted_word = 28;  // "CURVE-FIT"
constexpr int fitted_range = 29; // Ymin Ymax
constexpr int exact_label = 33;
constexpr int band_label = 35;
constexpr int newfile_word = 36;    // "NEWFILE"
constexpr int comparison_name = 37; // "ZANFO.OUT"
constexpr int diagonal_count = 43;  // "2 2 1"
constexpr int diagonal = 44;        // its first point
constexpr int diagonal_points = 2;
constexpr int band_count = 46; // "7 1 1"
constexpr int band = 47;       // its first vertex
constexpr int band_points = 7; // closed: the first vertex again at the end
constexpr int end = 54;        // "!END", the last line
constexpr int count = 54;

static_assert(diagonal + diagonal_points == band_count);
static_assert(band + band_points == end && end == count);

// The data path as the fitter prints it and writes it into the headings:
// only a to z change, to upper case.
inline std::string printed_path(std::string_view path) {
    std::string upper(path);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// The data path in the two headings is one line: a newline or a carriage
// return in it is written as "\n" or "\r". The path is upper-cased, so a
// backslash before a small n or r is never its own text.
inline void append_path(std::string& text, std::string_view path) {
    for (const char c : path) {
        if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
}

inline std::string path_of(std::string_view written) {
    std::string path;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char next = i + 1 < written.size() ? written[i + 1] : '\0';
        if (written[i] == '\\' && (next == 'n' || next == 'r')) {
            path += next == 'n' ? '\n' : '\r';
            ++i;
        } else {
            path += written[i];
        }
    }
    return path;
}

} // namespace zanfo::plot_lines
