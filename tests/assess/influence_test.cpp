// The candidates of the influence finding are those of the whole data
// however the lines are cut into pieces and whatever bars the pieces start
// from: ties (values of one decimal, residuals of two) are broken by line,
// so the lists of any cut, merged in order, equal those of one pass.
#include "assess/influence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/fit_cases.hpp"

namespace {

struct line_values {
    double Y;
    std::array<double, 4> X;
    double Yfit;
};

std::vector<line_values> tied_lines(std::size_t n, unsigned long long seed) {
    zanfo::test::noise noise(seed);
    std::vector<line_values> lines(n);
    for (line_values& l : lines) {
        const auto one_decimal = [&](double size) { return std::round(10.0 * noise(size)) / 10.0; };
        l.Y = one_decimal(3.0);
        l.X = {one_decimal(2.0), one_decimal(5.0), 1.0, 1.0};
        l.Yfit = l.Y + std::round(100.0 * noise(0.2)) / 100.0;
    }
    return lines;
}

// The lines [from, to) as one piece of the pass watches them: in blocks of
// 8, the lines counted from the piece's first.
void watch_piece(zanfo::influence_watch& w, int Nc, const std::vector<line_values>& lines,
                 std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += 8) {
        const std::size_t n = std::min<std::size_t>(8, to - at);
        std::array<double, 8> Y{};
        std::array<std::array<double, 4>, 8> X{};
        std::array<double, 8> Yfit{};
        std::array<std::int64_t, 8> number{};
        for (std::size_t i = 0; i < n; ++i) {
            Y[i] = lines[at + i].Y;
            X[i] = lines[at + i].X;
            Yfit[i] = lines[at + i].Yfit;
            number[i] = static_cast<std::int64_t>(at + i - from + 1);
        }
        zanfo::watch_block<8>(w, Nc, std::span(Y.data(), n), std::span(X.data(), n),
                              std::span(Yfit.data(), n), std::span(number.data(), n));
    }
}

void expect_same_lists(const zanfo::influence_watch& a, const zanfo::influence_watch& b, int Nc) {
    const auto same = [](const zanfo::influence_line* x, std::size_t nx,
                         const zanfo::influence_line* y, std::size_t ny) {
        if (nx != ny) return false;
        for (std::size_t i = 0; i < nx; ++i)
            if (x[i].line != y[i].line || x[i].values != y[i].values ||
                x[i].residual != y[i].residual)
                return false;
        return true;
    };
    for (std::size_t c = 0; c < static_cast<std::size_t>(Nc); ++c) {
        EXPECT_TRUE(same(a.lo[c].at.data(), a.lo[c].size, b.lo[c].at.data(), b.lo[c].size))
            << "lows of column " << c;
        EXPECT_TRUE(same(a.hi[c].at.data(), a.hi[c].size, b.hi[c].at.data(), b.hi[c].size))
            << "highs of column " << c;
    }
    EXPECT_TRUE(same(a.worst.data(), a.worst_size, b.worst.data(), b.worst_size)) << "residuals";
}

TEST(InfluenceWatch, AnyCutGivesTheCandidatesOfOnePass) {
    constexpr int Nc = 3;
    for (unsigned long long seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<line_values> lines = tied_lines(3000 + 97 * seed, seed);
        zanfo::influence_watch whole;
        zanfo::start_watch(whole, nullptr, nullptr);
        watch_piece(whole, Nc, lines, 0, lines.size());
        EXPECT_EQ(whole.lo[0].size, zanfo::influence_room);

        // The bars of a first pass cut otherwise.
        zanfo::first_pass_bars first;
        std::array<zanfo::first_pass_bars, 2> halves; // the bars of two parts, joined below
        zanfo::test::noise cut(seed + 100);
        for (std::size_t at = 0; at < lines.size();) {
            const std::size_t to =
                std::min(lines.size(), at + 1 + static_cast<std::size_t>(40.0 + cut(39.0)));
            std::array<double, 4> lo{1e300, 1e300, 1e300, 1e300};
            std::array<double, 4> hi{-1e300, -1e300, -1e300, -1e300};
            double Ylo = 1e300;
            double Yhi = -1e300;
            for (std::size_t i = at; i < to; ++i) {
                Ylo = std::min(Ylo, lines[i].Y);
                Yhi = std::max(Yhi, lines[i].Y);
                for (std::size_t v = 0; v < 2; ++v) {
                    lo[v] = std::min(lo[v], lines[i].X[v]);
                    hi[v] = std::max(hi[v], lines[i].X[v]);
                }
            }
            zanfo::add_piece_range(first, Nc, Ylo, Yhi, lo, hi);
            zanfo::add_piece_range(halves[at < lines.size() / 3 ? 0 : 1], Nc, Ylo, Yhi, lo, hi);
            at = to;
        }
        zanfo::add_bars(halves[0], halves[1], Nc);
        EXPECT_EQ(halves[0].pieces, first.pieces);
        for (std::size_t c = 0; c < static_cast<std::size_t>(Nc); ++c) {
            EXPECT_EQ(halves[0].lo[c], first.lo[c]) << "lows of column " << c;
            EXPECT_EQ(halves[0].hi[c], first.hi[c]) << "highs of column " << c;
        }
        // Pieces of random sizes, on their own (several threads), from the
        // lines before (one thread), and from the first pass's bars.
        for (const int plan : {0, 1, 2}) {
            SCOPED_TRACE("plan " + std::to_string(plan));
            zanfo::influence_watch total;
            zanfo::start_watch(total, nullptr, nullptr);
            zanfo::influence_watch piece;
            for (std::size_t at = 0; at < lines.size();) {
                const std::size_t to =
                    std::min(lines.size(), at + 1 + static_cast<std::size_t>(60.0 + cut(59.0)));
                zanfo::start_watch(piece, plan == 2 ? &first : nullptr,
                                   plan == 1 ? &total : nullptr);
                watch_piece(piece, Nc, lines, at, to);
                zanfo::add_later(total, piece, Nc, static_cast<std::int64_t>(at));
                at = to;
            }
            expect_same_lists(total, whole, Nc);
        }
    }
}

} // namespace
