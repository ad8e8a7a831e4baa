#pragma once
// The run-wide records. Everything a run changes lives in one run_state made
// by run(), so a second run in the same process starts clean.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_identity.hpp"
#include "input/data_reader.hpp"
#include "input/scan_number.hpp"

namespace zanfo {

constexpr int max_terms = 90;
constexpr std::size_t line_buffer_size = 128;
constexpr std::string_view version_text = "V1.0";

// X1 to X4 of the current observation. They start at 1.0 and keep their
// values from line to line: a column a line does not carry stays as it was.
using variable_cells = std::array<double, 4>;

struct fit_setup {
    std::string data_path; // upper-cased, as printed and written to the plot file
    int Nc = 0;            // data columns, Y included: 2 to 5
    int No = 0;            // total order of the expansion
    int terms = 0;         // 1 to max_terms once start-up has passed
};

// During the comparison pass bias, rms and Yrms hold running sums; after
// fit_statistics they hold the statistics themselves.
struct fit_stats {
    double bias = 0.0;
    double rms = 0.0;
    double Fvalue = 0.0;
    double Ymin = 1e30;
    double Ymax = -1e30;
    double Yrms = 0.0;
};

struct run_state {
    fit_setup setup;
    data_reader data;
    std::optional<file_identity> data_identity; // no result file may replace it
    std::array<std::string, 4> variable_names{"X1", "X2", "X3", "X4"};
    std::vector<double> coef;          // term values in pass 1, coefficients after the solve
    std::vector<double> normal_matrix; // terms x terms, row-major
    std::vector<double> normal_rhs;
    double Y = 0.0;
    short_decimal Y_text; // Y as read, when it was a short decimal
    variable_cells X{1.0, 1.0, 1.0, 1.0};
    std::int64_t lines = 0;
    std::int64_t points = 0;
    std::array<char, line_buffer_size> line_buffer{};
    fit_stats stats;
};

} // namespace zanfo
