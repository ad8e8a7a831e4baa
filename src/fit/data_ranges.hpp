#pragma once
#include <array>
#include <cstddef>
#include <limits>

namespace zanfo {

// The smallest and largest Y and X1 to X4 of the observations, gathered in
// the first pass: they bound every term value a fit meets, show a column
// that never changes, and give the size of X and Y when a unit is wrong.
struct data_ranges {
    double Ylo = std::numeric_limits<double>::infinity();
    double Yhi = -std::numeric_limits<double>::infinity();
    std::array<double, 4> Xlo{
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    std::array<double, 4> Xhi{
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
};

// All four cells, whatever the column count: a cell the data do not carry
// stays 1.0, and testing for it would cost more than the comparisons.
inline void widen(data_ranges& r, double Y, const std::array<double, 4>& X) {
    r.Ylo = Y < r.Ylo ? Y : r.Ylo;
    r.Yhi = Y > r.Yhi ? Y : r.Yhi;
    for (std::size_t v = 0; v < 4; ++v) {
        r.Xlo[v] = X[v] < r.Xlo[v] ? X[v] : r.Xlo[v];
        r.Xhi[v] = X[v] > r.Xhi[v] ? X[v] : r.Xhi[v];
    }
}

// Ranges of two stretches of the data, as if gathered in one.
inline void combine(data_ranges& into, const data_ranges& other) {
    widen(into, other.Ylo, other.Xlo);
    widen(into, other.Yhi, other.Xhi);
}

// The largest magnitude of variable v (0 for X1) on the data.
inline double largest_magnitude(const data_ranges& r, std::size_t v) {
    const double lo = r.Xlo[v] < 0 ? -r.Xlo[v] : r.Xlo[v];
    const double hi = r.Xhi[v] < 0 ? -r.Xhi[v] : r.Xhi[v];
    return lo > hi ? lo : hi;
}

} // namespace zanfo
