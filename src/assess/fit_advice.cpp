#include "assess/fit_advice.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/compact_exponents.hpp"
#include "base/format_number.hpp"
#include "fit/centred_problem.hpp"
#include "fit/term_layout.hpp"

namespace zanfo {
namespace {

// A figure of the given significant digits, its exponent written short.
std::string figure(double v, int digits) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*G", digits, v);
    compact_exponents(text);
    return text;
}

// A value as the result files write it, six digits.
std::string value_text(double v) {
    char text[number_text_size];
    format_number(v, text);
    compact_exponents(text);
    return text;
}

// A value known to a resolution of step, in fixed form where that is short.
std::string plain_figure(double v, double step) {
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(-std::floor(std::log10(step) + 1e-9));
    if (v >= 1e-3 && v < 1e15 && decimals <= 6) {
        char text[48];
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        std::string t = text;
        if (t.find('.') != std::string::npos) {
            while (t.back() == '0') t.pop_back();
            if (t.back() == '.') t.pop_back();
        }
        return t;
    }
    const int digits =
        static_cast<int>(std::floor(std::log10(v)) - std::floor(std::log10(step))) + 1;
    return figure(v, digits < 1 ? 1 : (digits > 17 ? 17 : digits));
}

// A value as short as it reads back exactly, in fixed form where that is
// not long.
std::string exact_text(double v) {
    if (v == 0.0) v = 0.0; // -0 as 0
    char text[400];
    const double m = std::fabs(v);
    const bool fixed = m == 0.0 || (m >= 1e-4 && m < 1e15);
    const auto end = std::to_chars(text, text + sizeof text, v,
                                   fixed ? std::chars_format::fixed : std::chars_format::scientific)
                         .ptr;
    std::string t(text, end);
    const std::size_t e = t.find('e');
    if (e == std::string::npos) return t;
    // "1.5e-07" as "1.5E-7", as figure() writes exponents.
    std::size_t digits = e + 1;
    if (t[digits] == '+' || t[digits] == '-') ++digits;
    while (digits + 1 < t.size() && t[digits] == '0') t.erase(digits, 1);
    if (t[e + 1] == '+') t.erase(e + 1, 1);
    t[e] = 'E';
    return t;
}

std::size_t variables(const fit_evidence& e) { return static_cast<std::size_t>(e.Nc - 1); }

// The largest magnitude of Y and of the fitted values.
double Y_magnitude(const comparison_sums& sums) {
    return std::fmax(std::fabs(sums.Ymin), std::fabs(sums.Ymax));
}

// How a remedy names the variables.
std::string x_columns(const fit_evidence& e) { return e.Nc == 2 ? "X" : "the X columns"; }

std::string term_name(const exponent_tuple& t, const fit_evidence& e) {
    std::string name;
    for (std::size_t v = 0; v < variables(e); ++v) {
        if (t[v] == 0) continue;
        if (!name.empty()) name += '*';
        name += e.names[v];
        if (t[v] > 1) {
            // Appended apart: "^" + std::to_string(...) draws a false
            // -Wrestrict report from g++ 12.
            name += '^';
            name += std::to_string(t[v]);
        }
    }
    return name.empty() ? "1" : name;
}

// (X-m)/h for each variable whose values lie off centre: the shift is what
// separates the powers of X again; the scale keeps them near 1.
std::string centring_hint(const fit_evidence& e) {
    std::string hint;
    for (std::size_t v = 0; v < variables(e); ++v) {
        const double lo = e.ranges.Xlo[v];
        const double hi = e.ranges.Xhi[v];
        const double m = lo / 2 + hi / 2;
        const double h = hi / 2 - lo / 2;
        if (!(h > 0.0) || !std::isfinite(h) || std::fabs(m) < 0.25 * h) continue;
        // The centre to a tenth of the half-width's leading digit, the
        // scale to two digits.
        const double step = std::pow(10.0, std::floor(std::log10(h)) - 1.0);
        const double centre = std::round(std::fabs(m) / step) * step;
        const double scale = std::round(h / step) * step;
        const std::string shifted = e.names[v] + (m < 0 ? "+" : "-") + plain_figure(centre, step);
        const std::string scaled = plain_figure(scale, step);
        if (!hint.empty()) hint += ", ";
        hint += scaled == "1" ? shifted : "(" + shifted + ")/" + scaled;
    }
    return hint;
}

// The term number of variable v alone to the given power.
std::size_t term_of(const std::vector<exponent_tuple>& layout, std::size_t v, int power) {
    for (std::size_t n = 0; n < layout.size(); ++n) {
        bool match = layout[n][v] == power;
        for (std::size_t w = 0; w < 4 && match; ++w)
            if (w != v && layout[n][w] != 0) match = false;
        if (match) return n;
    }
    return 0;
}

struct rank_cause {
    std::string what;   // empty: none found
    std::string remedy; // what the user can do about it
};

// A column that never changes, or two that are proportional or on one
// straight line: the usual reasons for terms that repeat one another.
rank_cause find_rank_cause(const fit_evidence& e) {
    const std::size_t vars = variables(e);
    for (std::size_t v = 0; v < vars; ++v) {
        if (e.ranges.Xlo[v] == e.ranges.Xhi[v])
            return {e.names[v] + " is " + value_text(e.ranges.Xlo[v]) + " on every line",
                    vars == 1 ? std::string("with nothing to fit against, only order 0, the "
                                            "mean of Y, is determined")
                              : "leave " + e.names[v] + " out"};
    }
    if (e.No < 1 || vars < 2) return {};
    const std::vector<exponent_tuple> layout = term_layout(e.Nc, e.No);
    const std::size_t n = layout.size();
    const auto G = [&](std::size_t p, std::size_t q) {
        return static_cast<long double>(e.normal_matrix[p * n + q]);
    };
    constexpr long double tolerance = 1e-9L;
    for (std::size_t u = 0; u < vars; ++u) {
        for (std::size_t v = u + 1; v < vars; ++v) {
            const std::size_t a = term_of(layout, u, 1);
            const std::size_t b = term_of(layout, v, 1);
            const long double Sxx = G(a, a), Syy = G(b, b), Sxy = G(a, b);
            const std::string remedy = "leave " + e.names[u] + " or " + e.names[v] + " out";
            if (Sxx > 0 && Syy > 0 && 1 - Sxy * Sxy / (Sxx * Syy) <= tolerance)
                return {e.names[v] + " is " + figure(static_cast<double>(Sxy / Sxx), 6) +
                            " times " + e.names[u],
                        remedy};
            const long double N = G(0, 0), Sx = G(0, a), Sy = G(0, b);
            const long double cxx = Sxx - Sx * Sx / N, cyy = Syy - Sy * Sy / N,
                              cxy = Sxy - Sx * Sy / N;
            if (cxx > 0 && cyy > 0 && 1 - cxy * cxy / (cxx * cyy) <= tolerance) {
                const long double slope = cxy / cxx;
                const long double intercept = (Sy - slope * Sx) / N;
                const std::string c = figure(static_cast<double>(intercept), 6);
                return {e.names[v] + " is " + figure(static_cast<double>(slope), 6) + "*" +
                            e.names[u] + (c[0] == '-' ? "" : "+") + c + " on every line",
                        remedy};
            }
        }
    }
    return {};
}

bool is_rank_deficient(const condition_estimate& c) {
    return c.breakdown >= 0 || !(c.estimate < rank_deficient_estimate);
}

// A relation among the columns is named when it leaves at most this part of
// a term's spread, as two proportional columns are.
constexpr double relation_tolerance = 1e-9;

// Off centre: where a centring hint shifts the variable. Far off centre:
// where the values lie further from 0 than their spread.
bool is_off_centre(const fit_evidence& e, std::size_t v, double by) {
    const double lo = e.ranges.Xlo[v];
    const double hi = e.ranges.Xhi[v];
    const double m = lo / 2 + hi / 2;
    const double h = hi / 2 - lo / 2;
    return h > 0.0 && std::isfinite(h) && std::fabs(m) >= by * h;
}
constexpr double off_centre_by = 0.25;
constexpr double far_off_centre_by = 3.0;

// What centring and scaling the variables would make of the fit.
struct centred_view {
    centred_problem problem; // every variable off centre centred, as the hint says
    bool known = false;      // its condition estimate is its own
    term_relation relation;  // terms that repeat one another whatever the centre
    // Centring the variables far off centre alone needs digits that the sums
    // do not hold.
    bool beyond_sums = false;
};

centring centring_of(const fit_evidence& e, double by) {
    centring c;
    for (std::size_t v = 0; v < variables(e); ++v) {
        if (!is_off_centre(e, v, by)) continue;
        c.centre[v] = e.ranges.Xlo[v] / 2 + e.ranges.Xhi[v] / 2;
        c.half_width[v] = e.ranges.Xhi[v] / 2 - e.ranges.Xlo[v] / 2;
    }
    return c;
}

centred_view view_centred(const fit_evidence& e) {
    centred_view view;
    view.problem =
        centre_problem(e.normal_matrix, e.Nc, e.No, centring_of(e, off_centre_by), e.points);
    view.known = is_condition_known(view.problem);
    view.relation = find_relation(view.problem, relation_tolerance);
    bool far = false;
    for (std::size_t v = 0; v < variables(e); ++v)
        far = far || is_off_centre(e, v, far_off_centre_by);
    view.beyond_sums =
        far && is_beyond_the_sums(centre_problem(e.normal_matrix, e.Nc, e.No,
                                                 centring_of(e, far_off_centre_by), e.points));
    return view;
}

std::string name_list(const std::vector<std::string>& names, const char* last_joint) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? last_joint : ", ") + names[i];
    return list;
}

std::string leave_out(const std::vector<std::string>& names) {
    if (names.size() == 1) return "leave " + names[0] + " out";
    if (names.size() == 2) return "leave " + names[0] + " or " + names[1] + " out";
    return "leave one of " + name_list(names, " and ") + " out";
}

// The digits of a relation's coefficients: what the sums determine of them
// even where the rounding of the sums is near the relation's own size.
constexpr int relation_digits = 4;

// coefficient * term as a sum shows it: "+1.8*X1", "-X1^2", "+32".
std::string signed_term(double coefficient, const std::string& term) {
    const std::string c = figure(coefficient, relation_digits);
    std::string text = c[0] == '-' ? c : "+" + c;
    if (term == "1") return text;
    if (text == "+1" || text == "-1") return text.substr(0, 1) + term;
    return text + "*" + term;
}

// A relation of two or more variables in words, and the remedies that
// remove it: leaving one of them out, or, where it holds a square or a
// product, an order below it. Relations among the powers of one variable
// (too few distinct values) are left to the factorisation's words.
rank_cause describe_relation(const fit_evidence& e, const term_relation& r) {
    if (r.term < 0) return {};
    const std::vector<exponent_tuple> layout = term_layout(e.Nc, e.No);
    const std::size_t n = layout.size();
    // Terms whose part in the relation shows in six digits.
    std::vector<double> part(n);
    double largest = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        part[k] = std::fabs(r.raw[k]) * std::sqrt(e.normal_matrix[k * n + k]);
        largest = std::fmax(largest, part[k]);
    }
    std::vector<std::size_t> kept;
    std::array<bool, 4> involved{};
    int degree = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!(part[k] >= 1e-4 * largest)) continue;
        kept.push_back(k);
        int d = 0;
        for (std::size_t v = 0; v < variables(e); ++v) {
            d += layout[k][v];
            if (layout[k][v] > 0) involved[v] = true;
        }
        degree = std::max(degree, d);
    }
    std::vector<std::string> names;
    for (std::size_t v = 0; v < variables(e); ++v)
        if (involved[v]) names.push_back(e.names[v]);
    if (names.size() < 2) return {};
    const auto degree_of = [&](std::size_t k) {
        int d = 0;
        for (std::size_t v = 0; v < 4; ++v) d += layout[k][v];
        return d;
    };
    const auto lone_variable = [&](std::size_t k) {
        for (std::size_t v = 0; v < variables(e); ++v)
            if (layout[k][v] == 1 && degree_of(k) == 1) return static_cast<int>(v);
        return -1;
    };
    // The relation said of a variable alone where one takes part.
    std::size_t subject = static_cast<std::size_t>(r.term);
    double subject_part = -1.0;
    for (const std::size_t k : kept)
        if (lone_variable(k) >= 0 && part[k] > subject_part) {
            subject = k;
            subject_part = part[k];
        }
    const double lead = r.raw[subject];
    std::vector<std::size_t> order = kept;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return degree_of(a) > degree_of(b) || (degree_of(a) == degree_of(b) && a > b);
    });
    const auto value_of = [&](std::size_t k) { return -r.raw[k] / lead; };

    rank_cause cause;
    // Columns of one sum: X1+X2+X3 is 1.
    bool one_sum = degree == 1;
    for (const std::size_t k : kept)
        if (k != 0 && !(std::fabs(r.raw[k] / lead - 1) <= 1e-4)) one_sum = false;
    if (one_sum) {
        std::string sum;
        for (std::size_t v = 0; v < variables(e); ++v)
            if (involved[v]) sum += (sum.empty() ? "" : "+") + e.names[v];
        const bool constant = std::find(kept.begin(), kept.end(), 0) != kept.end();
        cause.what = sum + " is " + (constant ? figure(value_of(0), relation_digits) : "0") +
                     " on every line";
    } else {
        std::string expression;
        for (const std::size_t k : order) {
            if (k == subject) continue;
            expression += signed_term(value_of(k), term_name(layout[k], e));
        }
        if (expression.empty()) return {};
        if (expression[0] == '+') expression.erase(0, 1);
        cause.what = term_name(layout[subject], e) + " is " + expression + " on every line";
    }
    if (degree <= 1) {
        cause.remedy = leave_out(names);
    } else {
        const int v = lone_variable(subject);
        cause.remedy =
            (v >= 0 ? leave_out({e.names[static_cast<std::size_t>(v)]}) : leave_out(names)) +
            ", or lower the order to " + std::to_string(degree - 1);
    }
    return cause;
}

// The variables far off centre, with their ranges: "the values of X lie far
// from 0 beside their spread (from A to B)".
std::string far_off_centre(const fit_evidence& e) {
    constexpr const char* how = "far from 0 beside their spread";
    std::vector<std::string> names;
    std::vector<std::string> ranges;
    for (std::size_t v = 0; v < variables(e); ++v) {
        if (!is_off_centre(e, v, far_off_centre_by)) continue;
        names.push_back(e.names[v]);
        ranges.push_back("from " + exact_text(e.ranges.Xlo[v]) + " to " +
                         exact_text(e.ranges.Xhi[v]));
    }
    if (names.size() == 1)
        return "the values of " + names[0] + " lie " + how + " (" + ranges[0] + ")";
    std::vector<std::string> each;
    for (std::size_t i = 0; i < names.size(); ++i) each.push_back(names[i] + " " + ranges[i]);
    return "the values of " + name_list(names, " and ") + " lie " + how + " (" +
           name_list(each, ", ") + ")";
}

// Centring, where it lowers the condition estimate or where the sums cannot
// tell whether it would.
bool centring_helps(const fit_evidence& e, const centred_view& view) {
    if (centring_hint(e).empty()) return false;
    if (view.relation.term >= 0) return false; // a relation holds whatever the centre
    return !view.known || view.problem.condition.estimate < e.condition.estimate / 10;
}

std::string conditioning_remedy(const fit_evidence& e, const centred_view& view) {
    if (!centring_helps(e, view)) return "lower the order";
    return "centre and scale " + x_columns(e) + ", as " + centring_hint(e) + ", or lower the order";
}

// "(condition estimate ...): cause" and the remedy, for a rank-deficient fit.
std::string rank_deficiency(const fit_evidence& e, std::string& remedy) {
    const rank_cause cause = find_rank_cause(e);
    std::string text;
    std::string term;
    if (e.condition.breakdown >= 0) {
        const std::vector<exponent_tuple> layout = term_layout(e.Nc, e.No);
        term = term_name(layout[static_cast<std::size_t>(e.condition.breakdown)], e);
        text = " (the factorisation stops at term " + term + ")";
    } else {
        text = " (condition estimate " + figure(e.condition.estimate, 2) + ")";
    }
    if (!cause.what.empty()) {
        remedy = cause.remedy;
        return text + ": " + cause.what;
    }
    const centred_view view = view_centred(e);
    const rank_cause relation = describe_relation(e, view.relation);
    const std::string hint = centring_hint(e);
    const std::string centre = "centre and scale " + x_columns(e) + ", as " + hint;
    if (!relation.what.empty()) {
        remedy = relation.remedy;
        return text + ": " + relation.what;
    }
    if (!hint.empty() && view.relation.term < 0 && view.beyond_sums) {
        remedy = centre + ", and fit again";
        return text + ": " + far_off_centre(e) +
               ", so far that the sums of their powers, at the 16 digits of a double, cannot "
               "tell the terms apart";
    }
    text += term.empty() ? ": no digit of the coefficients can be trusted"
                         : ": term " + term +
                               " is a combination of the terms before it on these "
                               "data";
    remedy = "lower the order (the data may hold too few distinct values for it)";
    // Centring cannot part terms that repeat one another whatever the centre.
    if (!hint.empty() && view.relation.term < 0) remedy += ", or " + centre;
    return text;
}

// The power of ten, a multiple of 3, that brings a magnitude into [1, 1000).
int thousands_exponent(double magnitude) {
    return 3 * static_cast<int>(std::floor(std::log10(magnitude) / 3.0));
}

std::string unit_prefix_example(int exponent) {
    static const char* const prefixes[] = {"milli", "micro", "nano",  "pico",
                                           "femto", "atto",  "zepto", "yocto"};
    const int i = -exponent / 3 - 1;
    if (i < 0 || i >= 8) return "";
    const std::string p = prefixes[i];
    return " (" + p + "metres for metres, " + p + "seconds for seconds)";
}

} // namespace

std::string condition_advice(const fit_evidence& e) {
    const condition_estimate& c = e.condition;
    if (is_rank_deficient(c)) {
        std::string remedy;
        const std::string text = rank_deficiency(e, remedy);
        return "zanfo: the fit is rank-deficient" + text +
               "; the coefficients in ZANFO.COD are arbitrary, though the fitted values may "
               "still hold; " +
               remedy;
    }
    const int digits = trustworthy_digits(c.estimate);
    if (digits >= 6) return "";
    const std::string trusted = digits == 0   ? "no digit"
                                : digits == 1 ? "only about 1 digit"
                                              : "only about " + std::to_string(digits) + " digits";
    const centred_view view = view_centred(e);
    const rank_cause relation = describe_relation(e, view.relation);
    return "zanfo: the fit is badly conditioned (condition estimate " + figure(c.estimate, 2) +
           "): " + trusted + " of each coefficient can be trusted, of the 6 in ZANFO.COD; " +
           (relation.what.empty() ? conditioning_remedy(e, view)
                                  : relation.what + "; " + relation.remedy);
}

std::string solver_failure_advice(const fit_evidence& e, solve_failure failure) {
    if (failure == solve_failure::coefficients_not_finite)
        return "zanfo: the coefficients of the fit overflow a double; bring X and Y nearer to 1 "
               "and fit again";
    if (failure == solve_failure::rhs_not_finite)
        return "zanfo: the sums of the normal equations overflow a double: Y times the terms "
               "exceeds its range; divide Y by a power of ten that brings it nearer to 1 and fit "
               "again";
    if (failure == solve_failure::matrix_not_finite) {
        // The matrix holds the powers of X up to 2 No: the widest variable's
        // overflowed.
        std::size_t widest = 0;
        for (std::size_t v = 1; v < variables(e); ++v)
            if (largest_magnitude(e.ranges, v) > largest_magnitude(e.ranges, widest)) widest = v;
        const double size = largest_magnitude(e.ranges, widest);
        const std::string& name = e.names[widest];
        return "zanfo: the sums of the normal equations overflow a double: " + name + " reaches " +
               figure(size, 2) + "; divide " + name + " by " +
               figure(std::pow(10.0, thousands_exponent(size)), 1) + " and fit again";
    }
    if (is_rank_deficient(e.condition)) {
        std::string remedy;
        const std::string text = rank_deficiency(e, remedy);
        return "zanfo: the solver failed because the fit is rank-deficient" + text + "; " + remedy;
    }
    // Not singular: the pivots are small only because the powers of a small
    // X are, and the tolerance is absolute.
    const std::vector<exponent_tuple> layout = term_layout(e.Nc, e.No);
    const std::size_t n = layout.size();
    // The variables whose highest power sums to almost nothing; failing
    // that, the smallest one.
    std::vector<std::size_t> small;
    std::size_t smallest = 0;
    for (std::size_t v = 0; v < variables(e); ++v) {
        const std::size_t top = term_of(layout, v, e.No);
        if (e.normal_matrix[top * n + top] < 1e-12 && largest_magnitude(e.ranges, v) > 0.0)
            small.push_back(v);
        if (largest_magnitude(e.ranges, v) < largest_magnitude(e.ranges, smallest)) smallest = v;
    }
    if (small.empty()) small.push_back(smallest);
    std::string sizes;
    std::string remedy;
    for (const std::size_t v : small) {
        const double m = largest_magnitude(e.ranges, v);
        if (!sizes.empty()) {
            sizes += ", ";
            remedy += ", ";
        }
        sizes += e.names[v] + " is no larger than " + figure(m, 2);
        const int k = -thousands_exponent(m);
        remedy += k > 0 ? "multiply " + e.names[v] + " by " + figure(std::pow(10.0, k), 1) +
                              unit_prefix_example(-k)
                        : "bring " + e.names[v] + " nearer to 1";
    }
    const bool well = trustworthy_digits(e.condition.estimate) >= 6;
    return "zanfo: the solver failed only on its absolute pivot tolerance 1.08E-19: the fit is " +
           std::string(well ? "well conditioned" : "not singular") + " (condition estimate " +
           figure(e.condition.estimate, 2) + "), but " + sizes +
           ", and the powers of so small a value fall below the tolerance; " + remedy +
           " and fit again";
}

std::string printed_fit_advice(const fit_evidence& e, const printed_deviation& worst, double rms,
                               const comparison_sums& sums) {
    const double values = Y_magnitude(sums);
    if (reproduces_fit(worst, rms, values)) return "";
    // Residuals below the six digits of the values: ZANFO.OUT shows the fit
    // on the data, and a lower order would fit worse, not print better.
    const bool exact = rms < sixth_digit_unit(values) / 2;
    const centred_view view = view_centred(e);
    const rank_cause relation = describe_relation(e, view.relation);
    std::string remedy;
    if (!relation.what.empty()) {
        remedy = "; " + relation.what + "; " + relation.remedy;
    } else {
        if (centring_helps(e, view))
            remedy = "; centre and scale " + x_columns(e) + ", as " + centring_hint(e);
        if (!exact) remedy += remedy.empty() ? "; lower the order" : ", or lower the order";
    }
    const std::string against =
        rms > 0.0 ? figure(worst.deviation / rms, 2) + " times the rms error " + value_text(rms)
                  : "where the rms error is 0";
    return "zanfo: the coefficients printed in ZANFO.COD do not reproduce the fit: on line " +
           std::to_string(worst.line) + " they give " + value_text(worst.Yprinted) +
           " where the fit gives " + value_text(worst.Yfit) + ", off by " +
           value_text(worst.deviation) + ", " + against +
           "; the terms cancel, so their sixth digits decide" + remedy;
}

namespace {

bool is_constant_Y(const data_ranges& r) { return r.Ylo == r.Yhi && std::isfinite(r.Ylo); }

// A spread below the sixth digit of the values, as the files show them:
// from lo to hi, what they vary by and what to subtract; empty otherwise.
// Six-digit texts of such values differ by one unit of their last digit at
// the most.
std::string spread_below_six_digits(const std::string& name, double lo, double hi,
                                    const std::string& consequence) {
    // The unit of the smaller magnitude: of values on both sides of a power
    // of ten the smaller ones show a digit more.
    const double unit = sixth_digit_unit(std::fmin(std::fabs(lo), std::fabs(hi)));
    const double spread = hi - lo;
    // Short of the unit by more than the rounding of the difference: a
    // spread of one unit, 46381.1 to 46381.2, shows in two texts.
    if (!(lo < hi) || !(spread < unit * (1 - 1e-9)) || !std::isfinite(spread)) return "";
    const double shift = std::round((lo / 2 + hi / 2) / unit) * unit;
    return name + " varies only from " + exact_text(lo) + " to " + exact_text(hi) + ", by " +
           figure(spread, 2) + ", less than one unit of its sixth digit (" +
           plain_figure(unit, unit) + "): " + consequence + "; subtract " +
           plain_figure(shift, unit) + " from " + name + " and fit again";
}

} // namespace

std::string singular_advice(const fit_evidence& e, const comparison_sums& sums) {
    if (is_constant_Y(e.ranges))
        return "zanfo: the data set is singular because Y is " + exact_text(e.ranges.Ylo) +
               " on every line: the fit is the constant " + exact_text(e.ranges.Ylo) +
               ", which leaves no residual and no spread for the statistics to measure";
    const double m = Y_magnitude(sums);
    // Values that do not vary are singular in earnest.
    if (sums.Y_squares != 0.0 || !(sums.Ymin < sums.Ymax) || !std::isfinite(m)) return "";
    return "zanfo: the data set is not singular: Y and the fit are no larger than " + figure(m, 2) +
           ", so the squares of Y underflow to 0; multiply Y by " +
           figure(std::pow(10.0, -thousands_exponent(m)), 1) + " and fit again";
}

std::string values_advice(const fit_evidence& e) {
    if (is_constant_Y(e.ranges))
        return "zanfo: Y is " + exact_text(e.ranges.Ylo) +
               " on every line, so the fit is the "
               "constant " +
               exact_text(e.ranges.Ylo) + ": " +
               (e.No > 0 ? "the other coefficients in ZANFO.COD, " : "") +
               "the rms error, the bias and the F-value are rounding";
    const std::string Y = spread_below_six_digits(
        "Y", e.ranges.Ylo, e.ranges.Yhi,
        "ZANFO.OUT and ZANFO.COD show six digits, so they show almost nothing of its change");
    return Y.empty() ? Y : "zanfo: " + Y;
}

std::string variables_advice(const fit_evidence& e) {
    if (e.No < 1) return "";
    std::string lines;
    for (std::size_t v = 0; v < variables(e); ++v) {
        const std::string X = spread_below_six_digits(
            e.names[v], e.ranges.Xlo[v], e.ranges.Xhi[v],
            "the six-digit coefficients of ZANFO.COD cannot follow its terms over so small a "
            "change");
        if (!X.empty()) lines += (lines.empty() ? "zanfo: " : "\nzanfo: ") + X;
    }
    return lines;
}

std::string statistics_advice(const comparison_sums& sums) {
    const double m = Y_magnitude(sums);
    // The square root of the smallest normal double: below it a square is
    // subnormal, with fewer digits, or 0.
    constexpr double smallest_square_root = 1.4916681462400413e-154;
    if (!(m > 0.0) || !(m < smallest_square_root)) return "";
    return "zanfo: Y and the fit are no larger than " + figure(m, 2) +
           ", so the squares behind the rms error and the F-value underflow and lose their "
           "digits; multiply Y by " +
           figure(std::pow(10.0, -thousands_exponent(m)), 1) + " and fit again";
}

} // namespace zanfo
