#pragma once
// The fit of the same data with every variable centred and scaled, X' =
// (X - centre) / half-width, judged from the sums of the fit as it was made:
// the terms of X' are combinations of the terms of X of no higher powers,
// t' = T t with T lower triangular in the term layout, so the normal matrix
// of X' is T G T^T. It shows whether centring would help, and which terms
// repeat one another whatever the centre; the sums' rounding, which T
// magnifies, bounds what it can tell.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fit/condition.hpp"
#include "fit/data_ranges.hpp"

namespace zanfo {

// Per variable X1 to X4; a half-width of 0 leaves the variable as it is.
struct centring {
    std::array<double, 4> centre{};
    std::array<double, 4> half_width{};
};

struct centred_problem {
    int terms = 0;
    std::vector<long double> map; // T, terms x terms, row-major
    std::vector<double> matrix;   // T G T^T, complete
    condition_estimate condition; // of matrix
    // How many times T magnifies the rounding of the sums in the
    // equilibrated centred matrix, at the least: max a_i^2 of a_i =
    // sum_k |T_ik| sqrt(G_kk) / sqrt(G'_ii), with G'_ii at its largest.
    double magnification = 0.0;
    // A bound on the 2-norm of what the rounding of the sums (points of
    // them each) can change in the equilibrated centred matrix.
    double noise = 0.0;
    // The part of sqrt(G_kk G_ll) by which sum (k, l) may be off, and
    // sqrt(G_kk) of each term of X.
    double gamma = 0.0;
    std::vector<double> raw_scale;
};

// From the complete normal matrix of an Nc-column fit of order No over the
// given number of points.
centred_problem centre_problem(std::span<const double> normal_matrix, int Nc, int No,
                               const centring& c, std::int64_t points);

// Whether the sums hold no digit of the centred matrix at all: its terms
// differ only below the 16 digits of a double.
bool is_beyond_the_sums(const centred_problem& p);

// Whether the condition estimate of the centred matrix is its own, not the
// rounding's: what rounding can change is a small part of its smallest
// eigenvalue.
bool is_condition_known(const centred_problem& p);

// The first term that is, on the centred data, within tolerance a
// combination of the terms before it (1 - R^2 of it against them at most
// tolerance), as a relation among the terms of X: sum of raw[k] * t_k is
// about 0, raw[term] = 1. term -1: none, or none that the rounding of the
// sums leaves within ten times the tolerance.
struct term_relation {
    int term = -1;
    double residual = 0.0; // the 1 - R^2 of the term
    std::vector<double> raw;
};
term_relation find_relation(const centred_problem& p, double tolerance);

// A reason in the columns themselves for terms that repeat one another: a
// variable that never changes, or two that are proportional or on one
// straight line, which the sums of the plain fit show.
enum class column_cause_kind { none, constant, proportional, on_a_line };
struct column_cause {
    column_cause_kind kind = column_cause_kind::none;
    int first = -1;  // the constant variable, or the one the other follows (0 for X1)
    int second = -1; // the variable that follows it: second = slope * first + intercept
    double slope = 0.0;
    double intercept = 0.0; // 0 for proportional columns
};
column_cause find_column_cause(std::span<const double> normal_matrix, int Nc, int No,
                               const data_ranges& ranges);

// A variable off centre by a part of its half-width: its values lie further
// from 0 than by times their half-width.
bool is_off_centre(const data_ranges& ranges, std::size_t v, double by);
// Off centre: where centring would shift the variable. Far off centre:
// where the values lie further from 0 than their spread.
constexpr double off_centre_by = 0.25;
constexpr double far_off_centre_by = 3.0;

// A relation among the terms is named when it leaves at most this part of
// a term's spread, as two proportional columns do.
constexpr double relation_tolerance = 1e-9;

// What centring and scaling the variables would make of the fit.
struct centred_view {
    centred_problem problem; // every variable off centre centred and scaled
    bool known = false;      // its condition estimate is its own
    term_relation relation;  // terms that repeat one another whatever the centre
    // Centring the variables far off centre alone needs digits that the sums
    // do not hold.
    bool beyond_sums = false;
};
centred_view view_centred(std::span<const double> normal_matrix, int Nc, int No,
                          const data_ranges& ranges, std::int64_t points);

// The terms that take a part in a relation which shows in six digits (the
// others are its rounding), and the term it is best said of: a variable
// alone where one takes part, so that it reads "X2 is ...".
struct relation_terms {
    std::vector<std::size_t> kept;   // in term order
    std::array<bool, 4> involved{};  // the variables of the kept terms
    int degree = 0;                  // the highest degree among them
    std::size_t subject = 0;         // the term the relation is said of
    int subject_variable = -1;       // the subject's variable where it is one alone
    std::vector<double> coefficient; // subject = sum of coefficient[k] * term k, k != subject
    // Every kept variable's coefficient is 1 beside the constant: they sum
    // to a constant (coefficient[0] where term 0 is kept, otherwise 0).
    bool one_sum = false;
};
relation_terms terms_of_relation(std::span<const double> normal_matrix, int Nc, int No,
                                 const term_relation& r);

// Why the pivots of a fit that is not singular fall below an absolute
// tolerance: the variables (0 for X1) whose highest power sums to almost
// nothing though they are not 0; failing that, the smallest one.
std::vector<std::size_t> small_variables(std::span<const double> normal_matrix, int Nc, int No,
                                         const data_ranges& ranges);

} // namespace zanfo
