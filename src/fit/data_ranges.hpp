#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace zanfo {

// Values of X of this magnitude and beyond are what some programs write for
// a value that is missing or undefined (-1E30, 9.99E37), not a measurement.
constexpr double sentinel_magnitude = 1e30;

// Per variable: how many observations hold such a value, the first of them
// (its line, and the value), and the largest magnitude of the others.
struct sentinel_values {
    std::array<std::int64_t, 4> count{};
    std::array<std::int64_t, 4> first_line{};
    std::array<double, 4> first_value{};
    std::array<double, 4> ordinary{};
};

// The smallest and largest X1 to X4 of the observations, gathered in the
// first pass: they bound every term value a fit meets, show a column that
// never changes, and give the size of X when its unit is wrong. Y's show a
// Y that never changes or changes only below the digits the files show.
struct data_ranges {
    double Ylo = std::numeric_limits<double>::infinity();
    double Yhi = -std::numeric_limits<double>::infinity();
    std::array<double, 4> Xlo{
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    std::array<double, 4> Xhi{
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    sentinel_values sentinels;
};

// Widens the ranges of the first Vars variables by one observation. Vars is
// a constant so that a pass over a file of one variable pays for one.
template <std::size_t Vars, std::size_t N = 4>
inline void widen(data_ranges& r, const std::array<double, N>& X) {
    static_assert(Vars <= N);
    for (std::size_t v = 0; v < Vars; ++v) {
        r.Xlo[v] = X[v] < r.Xlo[v] ? X[v] : r.Xlo[v];
        r.Xhi[v] = X[v] > r.Xhi[v] ? X[v] : r.Xhi[v];
    }
}

// Takes the observation on line into the sentinel values of the first Vars
// variables: a comparison apiece, and more only for such a value.
template <std::size_t Vars, std::size_t N = 4>
inline void note_sentinels(data_ranges& r, const std::array<double, N>& X, std::int64_t line) {
    sentinel_values& s = r.sentinels;
    for (std::size_t v = 0; v < Vars; ++v) {
        const double m = std::fabs(X[v]);
        if (m >= sentinel_magnitude) [[unlikely]] {
            if (s.count[v]++ == 0) {
                s.first_line[v] = line;
                s.first_value[v] = X[v];
            }
        } else {
            s.ordinary[v] = m > s.ordinary[v] ? m : s.ordinary[v];
        }
    }
}

inline void widen_Y(data_ranges& r, double Y) {
    r.Ylo = Y < r.Ylo ? Y : r.Ylo;
    r.Yhi = Y > r.Yhi ? Y : r.Yhi;
}

// Ranges of two stretches of the data, the earlier one first, as if
// gathered in one: with widen's comparisons, so that of equal values (0 and
// -0) the earlier stays. The lines of b count from later_start.
inline data_ranges combine(const data_ranges& a, const data_ranges& b,
                           std::int64_t later_start = 0) {
    data_ranges r;
    r.sentinels = a.sentinels;
    for (std::size_t v = 0; v < 4; ++v) {
        sentinel_values& s = r.sentinels;
        const sentinel_values& l = b.sentinels;
        if (s.count[v] == 0 && l.count[v] != 0) {
            s.first_line[v] = later_start + l.first_line[v];
            s.first_value[v] = l.first_value[v];
        }
        s.count[v] += l.count[v];
        s.ordinary[v] = l.ordinary[v] > s.ordinary[v] ? l.ordinary[v] : s.ordinary[v];
    }
    r.Ylo = b.Ylo < a.Ylo ? b.Ylo : a.Ylo;
    r.Yhi = b.Yhi > a.Yhi ? b.Yhi : a.Yhi;
    for (std::size_t v = 0; v < 4; ++v) {
        r.Xlo[v] = b.Xlo[v] < a.Xlo[v] ? b.Xlo[v] : a.Xlo[v];
        r.Xhi[v] = b.Xhi[v] > a.Xhi[v] ? b.Xhi[v] : a.Xhi[v];
    }
    return r;
}

// The largest magnitude of variable v (0 for X1) on the data.
inline double largest_magnitude(const data_ranges& r, std::size_t v) {
    return std::fmax(std::fabs(r.Xlo[v]), std::fabs(r.Xhi[v]));
}

} // namespace zanfo
