#pragma once
// The run-wide records. Everything a run changes lives in one run_state made
// by run(), so a second run in the same process starts clean.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assess/fit_statistics.hpp"
#include "assess/influence.hpp"
#include "assess/printed_fit.hpp"
#include "base/format_number.hpp"
#include "base/line_buffer.hpp"
#include "fit/condition.hpp"
#include "fit/data_ranges.hpp"
#include "input/line_notes.hpp"
#include "input/missing_comment.hpp"
#include "sources/data_source.hpp"

namespace zanfo {

struct fit_setup {
    int Nc = 0;    // data columns, Y included: 2 to 5
    int No = 0;    // total order of the expansion
    int terms = 0; // 1 to max_terms once start-up has passed
};

struct run_state {
    fit_setup setup;
    data_source* source = nullptr; // the points: the caller keeps it for as long as the run uses it
    std::array<std::string, 4> variable_names{"X1", "X2", "X3", "X4"};
    std::vector<double> coef;          // coefficients after the solve
    std::vector<double> normal_matrix; // terms x terms, row-major
    std::vector<double> normal_rhs;
    std::int64_t lines = 0;
    std::int64_t points = 0;
    std::array<char, line_buffer_size> line_buffer{};
    data_notes notes;        // of pass 1, reported when it ends
    missing_comment missing; // the first comment of pass 1 that names values as missing
    // From the ranges of pass 1's pieces, what pass 2's candidates must beat.
    std::unique_ptr<first_pass_bars> influence_bars = std::make_unique<first_pass_bars>();
    std::string early_end; // the note on data that end before their file, if any
    double Y_centre = 0.0; // the mean of the first pass's Y, the centre of its spread
    comparison_sums sums;
    fit_stats stats;
    // What the user is told about the fit on standard error; none of it
    // changes a result.
    data_ranges ranges;              // of the observations of the first pass
    std::vector<double> kept_matrix; // the normal matrix before the solve reduces it
    condition_estimate condition;
    printed_fit printed;             // the code file's coefficients as read back
    printed_deviation worst_printed; // where they stray furthest from the fit
};

} // namespace zanfo
