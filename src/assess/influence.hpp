#pragma once
// What one reading, or a few that hold the same value, does to the fit: a
// missing-value code written as a number, a decimal point lost, a count or
// a total read as a point. The second pass keeps a few candidate lines (the
// largest residuals and the lines that hold each column's smallest and
// largest values) in bounded room; afterwards the normal matrix gives,
// exactly, the sum of squares of the fit without them:
//   SSR - r^T (I - H_SS)^-1 r,   H_SS = X_S (X^T X)^-1 X_S^T,
// which for one line is SSR - r^2 / (1 - h).
//
// The candidates are the same on every thread count and piece size: each
// list keeps the first of a total order over (value, line), pieces keep
// theirs, and merging in piece order keeps the first of the union.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>

#include "base/finding.hpp"
#include "fit/condition.hpp"

namespace zanfo {

// One line as the second pass met it.
struct influence_line {
    std::int64_t line = 0;
    std::array<double, 5> values{}; // Y, X1..X4
    double residual = 0.0;          // Y - Yfit
};

// Room per list. A value held by this many lines or more is not judged: its
// group is not known whole.
constexpr std::size_t influence_room = 24;
constexpr std::size_t residual_room = 4;

// The lines of one list, best first, at most influence_room of them.
struct influence_list {
    std::array<influence_line, influence_room> at{};
    std::size_t size = 0;
};

// The candidates of a stretch of lines: per column the lowest values
// (lo) and the highest (hi), and the largest squared residuals.
struct influence_watch {
    std::array<influence_list, 5> lo;
    std::array<influence_list, 5> hi;
    std::array<influence_line, residual_room> worst{};
    std::size_t worst_size = 0;
    // What a line must beat to enter each list: a strict comparison, so that
    // of equal values the earlier line stays.
    static constexpr double inf = std::numeric_limits<double>::infinity();
    std::array<double, 5> lo_bar{inf, inf, inf, inf, inf};
    std::array<double, 5> hi_bar{-inf, -inf, -inf, -inf, -inf};
    double worst_bar = -1.0;
};

void start_watch(influence_watch& watch);

// Enters a line into the lists it beats. Cold: most lines beat none.
[[gnu::cold]] void enter_line(influence_watch& watch, int Nc, const influence_line& line);

// The pass's test of one line: a few comparisons, the rest out of line.
inline void watch_line(influence_watch& watch, int Nc, double Y, const std::array<double, 4>& X,
                       double residual, std::int64_t line) {
    bool enters = residual * residual > watch.worst_bar;
    enters |= Y < watch.lo_bar[0];
    enters |= Y > watch.hi_bar[0];
    const auto columns = static_cast<std::size_t>(Nc);
    for (std::size_t v = 1; v < columns; ++v) {
        enters |= X[v - 1] < watch.lo_bar[v];
        enters |= X[v - 1] > watch.hi_bar[v];
    }
    if (enters) [[unlikely]]
        enter_line(watch, Nc, {line, {Y, X[0], X[1], X[2], X[3]}, residual});
}

// Adds the candidates of the lines that follow those of earlier; later's
// lines count from later_start.
void add_later(influence_watch& earlier, const influence_watch& later, int Nc,
               std::int64_t later_start);

// What the judgement needs of the fit.
struct influence_evidence {
    int Nc = 0;
    int No = 0;
    std::int64_t points = 0;
    std::span<const double> normal_matrix; // before the solve, complete
    condition_estimate condition;
    double residual_squares = 0.0;
    double rms = 0.0;
    double largest_Y = 0.0; // in magnitude
    bool rows = false;      // arrays: rows are left out, not starred
    // The first comment line that names values as missing, and those
    // values; line 0: none.
    std::int64_t comment_line = 0;
    std::span<const double> named_missing;
};

// The one finding of kind data, when leaving out a candidate line, or the
// lines of an extreme value, makes the rms fall by a large factor.
void influence_advice(const influence_evidence& fit, const influence_watch& watch,
                      const std::function<std::string(std::int64_t)>& place,
                      finding_sink& findings);

} // namespace zanfo
