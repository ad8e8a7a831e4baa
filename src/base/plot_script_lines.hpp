#pragma once
// Where each line of ZANFO.PLT stands that carries a value or that the viewer
// checks. The fitter writes the script and zanfo-plot reads it back; both take
// the places from here, so that neither can move a line without the other.
// Numbers count from 1, as an editor shows them.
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

} // namespace zanfo::plot_lines
