/*
 * Builds data file texts for fits and solves them by a slow reference path. The data set functions
 * make rows from a formula plus seeded noise and print them with data_text, so rounding to the
 * printed decimals is part of each such set. A text comes back to numbers through rows_of, and
 * those rows go on to normal_matrix_of or solve_fit. exact_condition then judges the matrix, while
 * coefficients_of and summary_value read figures out of generated code and console text.
 */
#include "support/fit_cases.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "fit/gauss_solve.hpp"
#include "fit/normal_equations.hpp"
#include "fit/term_layout.hpp"
#include "support/normal_reference.hpp"

namespace zanfo::test {

std::vector<data_row> rows_of(const std::string& text) {
    std::vector<data_row> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '*') continue;
        if (line[0] == '$') break;
        for (char& c : line)
            if (c == ',' || c == '\t' || c == '\r') c = ' ';
        // A field that is absent keeps its default, 0 for Y and 1 for an X. The line "5,2" gives
        // {5, 2, 1, 1, 1}.
        data_row row{0.0, 1.0, 1.0, 1.0, 1.0};
        const char* at = line.c_str();
        for (std::size_t i = 0; i < row.size(); ++i) {
            char* end = nullptr;
            const double v = std::strtod(at, &end);
            // strtod leaves end at its start when nothing scans, so the first bad field stops the
            // line and later fields keep their defaults.
            if (end == at) break;
            row[i] = v;
            at = end;
        }
        rows.push_back(row);
    }
    return rows;
}

std::string data_text(const std::vector<data_row>& rows, int Nc,
                      const std::vector<const char*>& formats) {
    std::string text;
    char number[64];
    for (const data_row& row : rows) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(Nc); ++i) {
            if (i > 0) text += ' ';
            // at() throws when there are fewer formats than Nc. Each format must take one double,
            // and a number longer than 63 characters is cut.
            std::snprintf(number, sizeof number, formats.at(i), row[i]);
            text += number;
        }
        text += '\n';
    }
    return text;
}

namespace {

struct normal_equations {
    std::vector<double> M;
    std::vector<double> rhs;
};

// Starts from zero sums and adds one row at a time, with t as scratch space for the terms of the
// current row.
normal_equations normal_equations_of(const std::vector<data_row>& rows, int Nc, int No) {
    const auto terms = static_cast<std::size_t>(count_terms(Nc, No));
    normal_equations e{std::vector<double>(terms * terms, 0.0), std::vector<double>(terms, 0.0)};
    std::vector<double> t(terms, 0.0);
    for (const data_row& row : rows)
        add_reference_normals(row[0], {row[1], row[2], row[3], row[4]}, t, e.M, e.rhs, Nc, No);
    // The row sums fill just the elements with q <= p, so this has to follow the last row and come
    // before the matrix is used.
    complete_normals(e.M, static_cast<int>(terms));
    return e;
}

} // namespace

std::vector<double> normal_matrix_of(const std::vector<data_row>& rows, int Nc, int No) {
    return normal_equations_of(rows, Nc, No).M;
}

std::vector<double> solve_fit(const std::vector<data_row>& rows, int Nc, int No) {
    normal_equations e = normal_equations_of(rows, Nc, No);
    std::vector<double> coef(e.rhs.size(), 0.0);
    // A failed solve returns an empty vector, which differs in size from the coefficients of a
    // real fit.
    if (gauss_solve(e.M, e.rhs, coef, static_cast<int>(coef.size())) != solve_status::solved)
        return {};
    return coef;
}

// Needs terms >= 1 and a row-by-row matrix of terms * terms elements. For {4, 3, 3, 9} scaling
// gives a unit diagonal and 3/6 = 0.5 beside it; one rotation leaves 0.5 and 1.5 on the diagonal,
// and the result is 3.
long double exact_condition(const std::vector<double>& normal_matrix, int terms) {
    using wide = long double;
    const auto n = static_cast<std::size_t>(terms);
    std::vector<wide> a(n * n);
    for (std::size_t p = 0; p < n; ++p) {
        const double d = normal_matrix[p * n + p];
        // Written as a negated test so that a NaN is turned away too, before the scaling divides
        // by the root of this element.
        if (!(d > 0.0)) return std::numeric_limits<wide>::infinity();
    }
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = 0; q < n; ++q)
            a[p * n + q] = static_cast<wide>(normal_matrix[p * n + q]) /
                           std::sqrt(static_cast<wide>(normal_matrix[p * n + p]) *
                                     static_cast<wide>(normal_matrix[q * n + q]));
    const auto at = [&](std::size_t i, std::size_t j) -> wide& { return a[i * n + j]; };
    const wide eps = std::numeric_limits<wide>::epsilon();
    // Rotations until every off-diagonal element is negligible beside its
    // two diagonal elements: the test that keeps small eigenvalues accurate.
    for (int sweep = 0; sweep < 60; ++sweep) {
        bool rotated = false;
        for (std::size_t p = 0; p < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                const wide apq = at(p, q);
                // A zero element also passes this test, so the division by 2 * apq below never
                // sees zero.
                if (std::fabs(apq) <= eps * std::sqrt(std::fabs(at(p, p) * at(q, q)))) continue;
                rotated = true;
                const wide theta = (at(q, q) - at(p, p)) / (2 * apq);
                // The smaller root of t * t + 2 * theta * t - 1 = 0, which keeps the rotation
                // within 45 degrees. Equal diagonal elements give theta = 0 and t = 1.
                const wide t =
                    (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const wide c = 1 / std::sqrt(t * t + 1);
                const wide s = t * c;
                // Columns p and q first, then rows p and q on the result. Both passes are needed
                // to keep the matrix symmetric and its eigenvalues unchanged.
                for (std::size_t k = 0; k < n; ++k) {
                    const wide akp = at(k, p);
                    const wide akq = at(k, q);
                    at(k, p) = c * akp - s * akq;
                    at(k, q) = s * akp + c * akq;
                }
                for (std::size_t k = 0; k < n; ++k) {
                    const wide apk = at(p, k);
                    const wide aqk = at(q, k);
                    at(p, k) = c * apk - s * aqk;
                    at(q, k) = s * apk + c * aqk;
                }
            }
        }
        // A whole sweep without a rotation means the diagonal holds the eigenvalues; 60 sweeps is
        // just the upper bound.
        if (!rotated) break;
    }
    wide lo = at(0, 0);
    wide hi = at(0, 0);
    for (std::size_t p = 1; p < n; ++p) {
        lo = std::min(lo, at(p, p));
        hi = std::max(hi, at(p, p));
    }
    // A singular matrix can end with a zero or slightly negative smallest value through rounding;
    // both count as infinite.
    if (!(lo > 0)) return std::numeric_limits<wide>::infinity();
    return hi / lo;
}

// Joins the right sides of the y= lines into one sum and then reads it term by term.
// "1.5+2*X-0.3*powi(X,2)" gives {1.5, 2, -0.3}; powers that do not occur stay 0, and a power of
// terms or more throws from at().
std::vector<double> coefficients_of(const std::string& code, std::size_t terms) {
    std::string sum;
    std::istringstream in(code);
    for (std::string line; std::getline(in, line);) {
        // Tested before the shorter prefix, which would match these lines as well. "  y=y+2*X;"
        // yields "+2*X": five characters go in front and the closing one at the end.
        if (line.rfind("  y=y", 0) == 0)
            sum += line.substr(5, line.size() - 6);
        else if (line.rfind("  y=", 0) == 0)
            sum += line.substr(4, line.size() - 5);
    }
    std::vector<double> coef(terms, 0.0);
    std::size_t at = 0;
    while (at < sum.size()) {
        char* end = nullptr;
        const double c = std::strtod(sum.c_str() + at, &end);
        at = static_cast<std::size_t>(end - sum.c_str());
        std::size_t power = 0;
        while (at < sum.size() && sum[at] == '*') {
            if (sum.compare(at, 6, "*powi(") == 0) {
                // The 8 skips "*powi(", a one-letter variable and the comma; the + 1 below steps
                // over the closing parenthesis.
                power += std::strtoul(sum.c_str() + at + 8, &end, 10);
                at = static_cast<std::size_t>(end - sum.c_str()) + 1;
            } else {
                power += 1;
                at += 2; // "*X"
            }
        }
        coef.at(power) = c;
    }
    return coef;
}

double summary_value(const std::string& console, const std::string& key) {
    const auto at = console.find(key + "=");
    // NaN compares unequal to every number, so a missing key cannot pass for a value.
    if (at == std::string::npos) return std::nan("");
    return std::strtod(console.c_str() + at + key.size() + 1, nullptr);
}

double noise::operator()(double size) {
    // SplitMix64: small, and the same numbers on every machine.
    state_ += 0x9e3779b97f4a7c15ULL;
    unsigned long long z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    // The top 53 bits fill a double's significand exactly, so u lies in [0, 1) and the result in
    // [-size, size).
    const double u = static_cast<double>(z >> 11) * 0x1p-53;
    return size * (2.0 * u - 1.0);
}

} // namespace zanfo::test

namespace zanfo::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty text and no exception.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rows of a curve Y = f(X) at the given X, with seeded noise of the given size.
template <class F>
std::vector<data_row> curve(const std::vector<double>& X, F f, double size,
                            unsigned long long seed) {
    noise n(seed);
    std::vector<data_row> rows;
    for (const double x : X) rows.push_back({f(x) + n(size), x, 1.0, 1.0, 1.0});
    return rows;
}

// Both ends are included, so count must be at least 2. From -3 to 3 with 61 points the step is
// 6/60 = 0.1.
std::vector<double> evenly(double first, double last, int count) {
    std::vector<double> X;
    for (int i = 0; i < count; ++i)
        X.push_back(first +
                    (last - first) * static_cast<double>(i) / static_cast<double>(count - 1));
    return X;
}

} // namespace

data_set reference_set(const std::string& name) {
    return {name, 2,
            file_text(fs::path(ZANFO_CASES_DIR).parent_path() / "reference" / (name + ".dat"))};
}

data_set example_set(const std::string& file, int Nc) {
    return {file, Nc, file_text(fs::path(ZANFO_EXAMPLES_DIR) / file)};
}

data_set years() {
    std::vector<double> X;
    for (int y = 1950; y <= 2020; ++y) X.push_back(y);
    // Annual mean temperatures in kelvin, rising slowly, with a scatter of
    // 0.25 K.
    const auto f = [](double x) {
        const double t = x - 1950.0;
        return 283.0 + 0.012 * t + 1.2e-4 * t * t;
    };
    // Uniform noise of half-width 0.43 has a standard deviation of 0.43/sqrt(3), about 0.25.
    return {"years", 2, data_text(curve(X, f, 0.43, 1), 2, {"%.2f", "%.0f"})};
}

data_set spreadsheet_dates() {
    const auto f = [](double x) {
        const double t = x - 46015.0;
        return 12.0 + 3.0 * t - 1.5 * t * t + 0.25 * t * t * t;
    };
    // 73 points make 72 steps over 3 days, one hour each. X varies by 3 in 46015, so its powers
    // are nearly proportional to one another.
    return {"spreadsheet dates", 2,
            data_text(curve(evenly(46015.0, 46018.0, 73), f, 0.02, 2), 2, {"%.4f", "%.6f"})};
}

data_set julian_dates() {
    const auto f = [](double x) {
        const double t = (x - 2460676.5) / 365.0;
        return 4.0 + 2.0 * t - 3.0 * t * t;
    };
    // 366 points over 365 days step by exactly one day, so one decimal prints each X without loss.
    return {"julian dates", 2,
            data_text(curve(evenly(2460676.5, 2461041.5, 366), f, 0.05, 3), 2, {"%.4f", "%.1f"})};
}

data_set unit_interval() {
    const auto f = [](double x) { return std::exp(x) * std::sin(3.0 * x); };
    return {"[0, 1]", 2, data_text(curve(evenly(0.0, 1.0, 30), f, 1e-3, 4), 2, {"%.6g", "%.6g"})};
}

data_set symmetric_interval() {
    const auto f = [](double x) { return 1.5 + 0.5 * x - 0.3 * x * x + 0.05 * x * x * x; };
    return {"[-3, 3]", 2, data_text(curve(evenly(-3.0, 3.0, 61), f, 0.1, 5), 2, {"%.6g", "%.1f"})};
}

data_set constant_X2() {
    noise n(6);
    std::vector<data_row> rows;
    for (int i = 0; i <= 20; ++i) {
        const double x = i;
        // X2 is 5 times the constant term in each row, which makes their columns dependent and the
        // exact normal matrix singular.
        rows.push_back({2.0 + 3.0 * x - 0.1 * x * x + n(0.05), x, 5.0, 1.0, 1.0});
    }
    return {"constant X2", 3, data_text(rows, 3, {"%.4f", "%.0f", "%.0f"})};
}

data_set radius_and_diameter() {
    noise n(7);
    std::vector<data_row> rows;
    for (int i = 1; i <= 20; ++i) {
        const double r = 0.5 * i;
        rows.push_back({3.14159 * r * r + n(0.05), r, 2.0 * r, 1.0, 1.0});
    }
    return {"radius and diameter", 3, data_text(rows, 3, {"%.4f", "%.1f", "%.1f"})};
}

data_set inches_and_centimetres() {
    noise n(14);
    std::vector<data_row> rows;
    for (int i = 1; i <= 20; ++i) {
        const double in = 0.5 * i;
        // X2 is 1.27 * i, so three decimals print it in full; in binary the ratio still holds only
        // to rounding.
        rows.push_back({3.0 + 0.7 * in + n(0.05), in, 2.54 * in, 1.0, 1.0});
    }
    return {"inches and centimetres", 3, data_text(rows, 3, {"%.4f", "%.1f", "%.3f"})};
}

data_set celsius_and_fahrenheit() {
    noise n(8);
    std::vector<data_row> rows;
    for (int i = 0; i <= 30; ++i) {
        const double c = 10.0 + 1.5 * i;
        // X2 is 50 + 2.7 * i, a combination of X1 and the constant term, though proportional to
        // neither alone.
        rows.push_back({100.0 * (1.0 + 0.00385 * c) + n(0.02), c, 1.8 * c + 32.0, 1.0, 1.0});
    }
    return {"celsius and fahrenheit", 3, data_text(rows, 3, {"%.4f", "%.1f", "%.2f"})};
}

data_set three_levels() {
    noise n(9);
    std::vector<data_row> rows;
    for (int i = 0; i < 15; ++i) {
        // X takes 1, 2 and 3, five times each. Three levels settle a quadratic but no cubic, since
        // there x^3 = 6x^2 - 11x + 6.
        const double x = 1.0 + i % 3;
        rows.push_back({4.0 + 0.5 * x + 0.25 * x * x + n(0.05), x, 1.0, 1.0, 1.0});
    }
    return {"three levels", 2, data_text(rows, 2, {"%.4f", "%.0f"})};
}

data_set oscillator() {
    const auto f = [](double T) {
        const double d = T - 25.0;
        // Y moves by less than 50 on an offset of ten million, so the fit must resolve small
        // changes in large sums.
        return 10000012.3 + 0.45 * d - 0.0125 * d * d + 2.5e-5 * d * d * d;
    };
    return {"oscillator", 2,
            data_text(curve(evenly(-20.0, 70.0, 91), f, 0.01, 10), 2, {"%.3f", "%.1f"})};
}

data_set wavelengths() {
    // Y falls from about 1.4799 at 400 nm to 1.4651 at 700 nm, while X squared is only around
    // 1e-13.
    const auto f = [](double x) { return 1.458 + 3.5e-15 / (x * x); };
    return {"wavelengths", 2,
            data_text(curve(evenly(400e-9, 700e-9, 31), f, 1e-5, 11), 2, {"%.6f", "%.3e"})};
}

data_set nanoseconds() {
    // The coefficients grow as X shrinks: at 100 ns the terms are 0.2, 3 and -2, giving 1.2.
    const auto f = [](double x) { return 0.2 + 3e7 * x - 2e14 * x * x; };
    return {"nanoseconds", 2,
            data_text(curve(evenly(1e-9, 100e-9, 100), f, 1e-3, 12), 2, {"%.5f", "%.3e"})};
}

data_set tiny_Y() {
    // Y runs from 2.5e-170 to 7e-170, and its square is below the smallest double and underflows
    // to zero.
    const auto f = [](double x) { return 1e-170 * (2.0 + 0.5 * x); };
    return {"tiny Y", 2,
            data_text(curve(evenly(1.0, 10.0, 10), f, 1e-172, 13), 2, {"%.6e", "%.0f"})};
}

} // namespace zanfo::test
