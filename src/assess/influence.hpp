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

using value_pair = double __attribute__((vector_size(16)));
using pair_mask = std::int64_t __attribute__((vector_size(16)));

// The candidates of a stretch of lines: per column the lowest values
// (lo) and the highest (hi), and the largest squared residuals.
struct influence_watch {
    std::array<influence_list, 5> lo;
    std::array<influence_list, 5> hi;
    std::array<influence_line, residual_room> worst{};
    std::size_t worst_size = 0;
    // What a line must beat to enter each list: a strict comparison, so that
    // of equal values the earlier line stays. The bars of the lists, or the
    // seed_* bars where those are tighter (of the first pass, of the lines
    // before): a line that does not beat them never enters the merge.
    static constexpr double inf = std::numeric_limits<double>::infinity();
    std::array<double, 5> lo_bar{inf, inf, inf, inf, inf};
    std::array<double, 5> hi_bar{-inf, -inf, -inf, -inf, -inf};
    double worst_bar = -1.0;
    // The bars twice over, for the test of two values at once.
    static constexpr value_pair up{inf, inf};
    static constexpr value_pair down{-inf, -inf};
    std::array<value_pair, 5> lo_pair{up, up, up, up, up};
    std::array<value_pair, 5> hi_pair{down, down, down, down, down};
    value_pair worst_pair{-1.0, -1.0};
    std::array<double, 5> seed_lo{inf, inf, inf, inf, inf};
    std::array<double, 5> seed_hi{-inf, -inf, -inf, -inf, -inf};
    double seed_worst = -1.0;
};

// Bars that no line of the data beyond them can pass into the lists' end:
// the influence_room-th smallest of the first pass's piece minima of each
// column (each piece's minimum is a value of the data, so that many values
// lie at or below it) and likewise the influence_room-th largest of its
// maxima, taken inclusively.
// Gathered piece by piece, in any order.
struct first_pass_bars {
    std::array<std::array<double, influence_room>, 5> lo{};
    std::array<std::array<double, influence_room>, 5> hi{};
    std::size_t pieces = 0;
};
void add_piece_range(first_pass_bars& bars, int Nc, double Ylo, double Yhi,
                     const std::array<double, 4>& Xlo, const std::array<double, 4>& Xhi);
// The bars of other pieces added: the smallest of the union are the
// smallest of each side's smallest.
void add_bars(first_pass_bars& bars, const first_pass_bars& other, int Nc);

// Empty lists, whose bars are the tighter of those of the first pass and,
// with earlier, those of the lines before (the same candidates in the end,
// fewer entered on the way).
void start_watch(influence_watch& watch, const first_pass_bars* first,
                 const influence_watch* earlier);

// Enters the lines of a block that beat a bar. Cold: most blocks beat none.
[[gnu::cold, gnu::noinline]] void enter_block(influence_watch& watch, int Nc,
                                              std::span<const double> Y,
                                              std::span<const std::array<double, 4>> X,
                                              std::span<const double> Yfit,
                                              std::span<const std::int64_t> lines);

// The pass's test of a full block of N lines: the smallest and largest
// value of each column, and the largest squared residual, against the bars,
// two values at once (GCC's vector extension, on every target). Vars is a
// constant so that the test of a file of one variable looks at two columns.
template <std::size_t Vars, std::size_t N>
[[gnu::always_inline]] inline bool block_beats(const influence_watch& w, const double* Y,
                                               const double* Yfit, const std::array<double, 4>* X) {
    static_assert(N % 2 == 0);
    const auto pair_at = [](const double* at, std::size_t stride) {
        return value_pair{at[0], at[stride]};
    };
    value_pair y = pair_at(Y, 1);
    value_pair d = pair_at(Yfit, 1) - y;
    value_pair lo = y;
    value_pair hi = y;
    value_pair r = d * d;
#pragma GCC unroll 8
    for (std::size_t i = 2; i < N; i += 2) {
        y = pair_at(Y + i, 1);
        d = pair_at(Yfit + i, 1) - y;
        d *= d;
        lo = lo < y ? lo : y;
        hi = hi > y ? hi : y;
        r = r > d ? r : d;
    }
    pair_mask beats = (lo < w.lo_pair[0]) | (hi > w.hi_pair[0]) | (r > w.worst_pair);
    constexpr std::size_t stride = sizeof(std::array<double, 4>) / sizeof(double);
    static_assert(sizeof(std::array<double, 4>) == 4 * sizeof(double));
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vars; ++v) {
        const double* x = X[0].data() + v;
        lo = pair_at(x, stride);
        hi = lo;
#pragma GCC unroll 8
        for (std::size_t i = 2; i < N; i += 2) {
            const value_pair p = pair_at(x + i * stride, stride);
            lo = lo < p ? lo : p;
            hi = hi > p ? hi : p;
        }
        beats |= (lo < w.lo_pair[v + 1]) | (hi > w.hi_pair[v + 1]);
    }
    return (beats[0] | beats[1]) != 0;
}

// The test of a block of lines; the lines of one that beats a bar, and of
// a piece's last block, short of Block lines, are looked at one by one.
template <std::size_t Block>
[[gnu::always_inline]] inline void
watch_block(influence_watch& w, int Nc, std::span<const double> Y,
            std::span<const std::array<double, 4>> X, std::span<const double> Yfit,
            std::span<const std::int64_t> lines) {
    bool beats = Y.size() != Block;
    if (!beats) {
        switch (Nc) {
        case 2:
            beats = block_beats<1, Block>(w, Y.data(), Yfit.data(), X.data());
            break;
        case 3:
            beats = block_beats<2, Block>(w, Y.data(), Yfit.data(), X.data());
            break;
        case 4:
            beats = block_beats<3, Block>(w, Y.data(), Yfit.data(), X.data());
            break;
        default:
            beats = block_beats<4, Block>(w, Y.data(), Yfit.data(), X.data());
            break;
        }
    }
    if (beats) [[unlikely]]
        enter_block(w, Nc, Y, X, Yfit, lines);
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
    std::span<const double> coefficients;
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
