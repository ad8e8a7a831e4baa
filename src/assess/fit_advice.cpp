#include "assess/fit_advice.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/format_number.hpp"
#include "base/number_text.hpp"
#include "fit/centred_problem.hpp"
#include "fit/term_layout.hpp"

namespace zanfo {
namespace {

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
// separates the powers of X again; the scale keeps them near 1. A variable
// whose centre or scale cannot be written to that step gets none.
std::string centring_hint(const fit_evidence& e) {
    std::string hint;
    for (std::size_t v = 0; v < variables(e); ++v) {
        if (!is_off_centre(e.ranges, v, off_centre_by)) continue;
        const double m = e.ranges.Xlo[v] / 2 + e.ranges.Xhi[v] / 2;
        const double h = e.ranges.Xhi[v] / 2 - e.ranges.Xlo[v] / 2;
        // The centre to a tenth of the half-width's leading digit, the
        // scale to two digits.
        const double step = std::pow(10.0, std::floor(std::log10(h)) - 1.0);
        const double centre = std::round(std::fabs(m) / step) * step;
        const double scale = std::round(h / step) * step;
        const std::string centre_text = plain_figure(centre, step);
        const std::string scaled = plain_figure(scale, step);
        if (centre_text.empty() || scaled.empty() || scaled == "0") continue;
        const std::string shifted = e.names[v] + (m < 0 ? "+" : "-") + centre_text;
        if (!hint.empty()) hint += ", ";
        hint += scaled == "1" ? shifted : "(" + shifted + ")/" + scaled;
    }
    return hint;
}

struct rank_cause {
    std::string what;   // empty: none found
    std::string remedy; // what the user can do about it
};

rank_cause column_cause_words(const fit_evidence& e) {
    const column_cause c = find_column_cause(e.normal_matrix, e.Nc, e.No, e.ranges);
    if (c.kind == column_cause_kind::none) return {};
    const std::string& u = e.names[static_cast<std::size_t>(c.first)];
    if (c.kind == column_cause_kind::constant)
        return {u + " is " + value_text(e.ranges.Xlo[static_cast<std::size_t>(c.first)]) +
                    " on every line",
                variables(e) == 1 ? std::string("with nothing to fit against, only order 0, the "
                                                "mean of Y, is determined")
                                  : "leave " + u + " out"};
    const std::string& v = e.names[static_cast<std::size_t>(c.second)];
    const std::string remedy = "leave " + u + " or " + v + " out";
    if (c.kind == column_cause_kind::proportional)
        return {v + " is " + figure_text(c.slope, 6) + " times " + u, remedy};
    const std::string intercept = figure_text(c.intercept, 6);
    return {v + " is " + figure_text(c.slope, 6) + "*" + u + (intercept[0] == '-' ? "" : "+") +
                intercept + " on every line",
            remedy};
}

centred_view view_centred(const fit_evidence& e) {
    return view_centred(e.normal_matrix, e.Nc, e.No, e.ranges, e.points);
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
    const std::string c = figure_text(coefficient, relation_digits);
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
    const relation_terms t = terms_of_relation(e.normal_matrix, e.Nc, e.No, r);
    const std::vector<exponent_tuple> layout = term_layout(e.Nc, e.No);
    std::vector<std::string> names;
    for (std::size_t v = 0; v < variables(e); ++v)
        if (t.involved[v]) names.push_back(e.names[v]);
    if (names.size() < 2) return {};
    const auto degree_of = [&](std::size_t k) {
        int d = 0;
        for (std::size_t v = 0; v < 4; ++v) d += layout[k][v];
        return d;
    };
    std::vector<std::size_t> order = t.kept;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return degree_of(a) > degree_of(b) || (degree_of(a) == degree_of(b) && a > b);
    });

    rank_cause cause;
    // Columns of one sum: X1+X2+X3 is 1.
    if (t.one_sum) {
        std::string sum;
        for (std::size_t v = 0; v < variables(e); ++v)
            if (t.involved[v]) sum += (sum.empty() ? "" : "+") + e.names[v];
        const bool constant = std::find(t.kept.begin(), t.kept.end(), 0) != t.kept.end();
        cause.what = sum + " is " +
                     (constant ? figure_text(t.coefficient[0], relation_digits) : "0") +
                     " on every line";
    } else {
        std::string expression;
        for (const std::size_t k : order) {
            if (k == t.subject) continue;
            expression += signed_term(t.coefficient[k], term_name(layout[k], e));
        }
        if (expression.empty()) return {};
        if (expression[0] == '+') expression.erase(0, 1);
        cause.what = term_name(layout[t.subject], e) + " is " + expression + " on every line";
    }
    if (t.degree <= 1) {
        cause.remedy = leave_out(names);
        return cause;
    }
    // A variable is a column made of the others (X2 is X1^2) only where it
    // stands in no other term of the relation; otherwise the relation holds
    // among the points (a central composite design at order 3), and leaving
    // a variable out leaves the others' points as they were.
    const int v = t.subject_variable;
    bool made_of_others = v >= 0;
    for (const std::size_t k : t.kept)
        if (made_of_others && k != t.subject && layout[k][static_cast<std::size_t>(v)] > 0)
            made_of_others = false;
    const std::string lower = "lower the order to " + std::to_string(t.degree - 1);
    if (made_of_others)
        cause.remedy = leave_out({e.names[static_cast<std::size_t>(v)]}) + ", or " + lower;
    else
        cause.remedy = "the points of the data cannot separate the terms of order " +
                       std::to_string(t.degree) +
                       ", and no variable is a combination of the others: " + lower;
    return cause;
}

// The variables far off centre, with their ranges: "the values of X lie far
// from 0 beside their spread (from A to B)".
std::string far_off_centre(const fit_evidence& e) {
    constexpr const char* how = "far from 0 beside their spread";
    std::vector<std::string> names;
    std::vector<std::string> ranges;
    for (std::size_t v = 0; v < variables(e); ++v) {
        if (!is_off_centre(e.ranges, v, far_off_centre_by)) continue;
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

// The power of ten, a multiple of 3, that brings a positive finite
// magnitude into [1, 1000).
int thousands_exponent(double magnitude);

// The variables whose powers in the normal matrix, up to 2 No, fall below
// the normal doubles: their sums keep fewer digits than the terms need, or
// none, and the terms look like combinations of the ones before them.
rank_cause underflow_cause(const fit_evidence& e) {
    constexpr double smallest_normal = 2.2250738585072014e-308;
    std::vector<std::string> said;
    std::vector<std::string> remedies;
    for (std::size_t v = 0; v < variables(e); ++v) {
        const double m = largest_magnitude(e.ranges, v);
        if (!(m > 0.0) || !(m < 1.0)) continue;
        // The first power of m below the normal range.
        int k = 1;
        double p = m;
        while (k <= 2 * e.No && p >= smallest_normal) {
            p *= m;
            ++k;
        }
        if (k > 2 * e.No) continue;
        const std::string& name = e.names[v];
        const std::string highest = name + "^" + std::to_string(2 * e.No);
        said.push_back(
            name + " is no larger than " + figure_text(m, 2) +
            (k == 1 ? ", below the smallest normal double (2.2E-308): its values and the sums of "
                      "its powers, up to " +
                          highest + ", have lost their digits to underflow"
                    : ", so its powers from " + name + "^" + std::to_string(k) +
                          " on, which the sums hold up to " + highest +
                          ", fall below the smallest normal double (2.2E-308) and lose their "
                          "digits to underflow"));
        const std::string factor = power_of_ten_text(-thousands_exponent(m));
        remedies.push_back(factor.empty() ? "bring " + name + " nearer to 1"
                                          : "multiply " + name + " by " + factor);
    }
    if (said.empty()) return {};
    return {name_list(said, ", and "), name_list(remedies, " and ") + " and fit again"};
}

// "(condition estimate ...): cause" and the remedy, for a rank-deficient fit.
std::string rank_deficiency(const fit_evidence& e, std::string& remedy) {
    const rank_cause cause = column_cause_words(e);
    std::string text;
    std::string term;
    if (e.condition.breakdown >= 0) {
        const std::vector<exponent_tuple> layout = term_layout(e.Nc, e.No);
        term = term_name(layout[static_cast<std::size_t>(e.condition.breakdown)], e);
        text = " (the factorisation stops at term " + term + ")";
    } else {
        text = " (condition estimate " + figure_text(e.condition.estimate, 2) + ")";
    }
    if (!cause.what.empty()) {
        remedy = cause.remedy;
        return text + ": " + cause.what;
    }
    if (const rank_cause tiny = underflow_cause(e); !tiny.what.empty()) {
        remedy = tiny.remedy;
        return text + ": " + tiny.what;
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

// The power of ten, a multiple of 3, that brings a positive finite
// magnitude into [1, 1000).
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

// "multiply Y by 1E9", or, where the factor that brings the magnitude near
// 1 is beyond a double (values of the subnormal range), "bring Y nearer to 1".
std::string multiply_remedy(const std::string& name, double magnitude) {
    const std::string factor = power_of_ten_text(-thousands_exponent(magnitude));
    if (factor.empty()) return "bring " + name + " nearer to 1";
    return "multiply " + name + " by " + factor;
}

// At most half of the lines, and values ten orders below the mark on all
// the others: no measured quantity splits so, while a variable whose values
// all lie near 1E30 is measured in such units.
bool is_sentinel_variable(const fit_evidence& e, std::size_t v) {
    const sentinel_values& s = e.ranges.sentinels;
    return s.count[v] > 0 && s.count[v] * 2 <= e.points && s.count[v] < e.points &&
           s.ordinary[v] < sentinel_magnitude * 1e-10;
}

} // namespace

bool has_sentinels(const fit_evidence& e) {
    for (std::size_t v = 0; v < variables(e); ++v)
        if (is_sentinel_variable(e, v)) return true;
    return false;
}

void sentinel_advice(const fit_evidence& e, const std::function<std::string(std::int64_t)>& place,
                     finding_kind kind, finding_sink& sink) {
    for (std::size_t v = 0; v < variables(e); ++v) {
        if (!is_sentinel_variable(e, v)) continue;
        const sentinel_values& s = e.ranges.sentinels;
        const std::int64_t more = s.count[v] - 1;
        const std::string where = place(s.first_line[v]);
        // Rows of arrays have no first column to mark.
        const bool rows = where.starts_with("row ");
        sink.add(kind,
                 e.names[v] + " is " + value_text(s.first_value[v]) + " on " + where +
                     (more > 0 ? " (and on " + std::to_string(more) +
                                     (rows ? (more == 1 ? " more row)" : " more rows)")
                                           : (more == 1 ? " more line)" : " more lines)"))
                               : std::string()) +
                     ", where its other values are no larger than " + value_text(s.ordinary[v]) +
                     ": a value of 1E30 or beyond is what some programs write for a missing or "
                     "undefined value, and the fit takes it as a value; " +
                     (rows ? std::string("leave such rows out")
                           : std::string("leave such lines out, or put * in their first column")) +
                     ", and fit again",
                 s.first_line[v]);
    }
}

void condition_advice(const fit_evidence& e, finding_sink& sink) {
    if (has_sentinels(e)) return;
    const condition_estimate& c = e.condition;
    if (is_rank_deficient(c)) {
        std::string remedy;
        const std::string text = rank_deficiency(e, remedy);
        sink.add(finding_kind::condition,
                 "the fit is rank-deficient" + text +
                     "; the coefficients in ZANFO.COD are arbitrary, though the fitted values may "
                     "still hold; " +
                     remedy);
        return;
    }
    const int digits = trustworthy_digits(c.estimate);
    if (digits >= 6) return;
    const std::string trusted = digits == 0   ? "no digit"
                                : digits == 1 ? "only about 1 digit"
                                              : "only about " + std::to_string(digits) + " digits";
    const centred_view view = view_centred(e);
    const rank_cause relation = describe_relation(e, view.relation);
    sink.add(finding_kind::condition,
             "the fit is badly conditioned (condition estimate " + figure_text(c.estimate, 2) +
                 "): " + trusted + " of each coefficient can be trusted, of the 6 in ZANFO.COD; " +
                 (relation.what.empty() ? conditioning_remedy(e, view)
                                        : relation.what + "; " + relation.remedy));
}

void solver_failure_advice(const fit_evidence& e, solve_failure failure, finding_sink& sink) {
    if (has_sentinels(e)) return;
    const auto say = [&](std::string text) { sink.add(finding_kind::solver, std::move(text)); };
    if (failure == solve_failure::coefficients_not_finite)
        return say("the coefficients of the fit overflow a double; bring X and Y nearer to 1 "
                   "and fit again");
    if (failure == solve_failure::rhs_not_finite)
        return say("the sums of the normal equations overflow a double: Y times the terms "
                   "exceeds its range; divide Y by a power of ten that brings it nearer to 1 and "
                   "fit again");
    if (failure == solve_failure::matrix_not_finite) {
        // The matrix holds the powers of X up to 2 No: the widest variable's
        // overflowed.
        std::size_t widest = 0;
        for (std::size_t v = 1; v < variables(e); ++v)
            if (largest_magnitude(e.ranges, v) > largest_magnitude(e.ranges, widest)) widest = v;
        const double size = largest_magnitude(e.ranges, widest);
        const std::string& name = e.names[widest];
        const std::string factor =
            size > 0.0 && std::isfinite(size) ? power_of_ten_text(thousands_exponent(size)) : "";
        return say("the sums of the normal equations overflow a double: " + name + " reaches " +
                   figure_text(size, 2) + "; " +
                   (factor.empty() ? "bring " + name + " nearer to 1"
                                   : "divide " + name + " by " + factor) +
                   " and fit again");
    }
    if (is_rank_deficient(e.condition)) {
        std::string remedy;
        const std::string text = rank_deficiency(e, remedy);
        return say("the solver failed because the fit is rank-deficient" + text + "; " + remedy);
    }
    // Not singular: the pivots are small only because the powers of a small
    // X are, and the tolerance is absolute.
    std::string sizes;
    std::string remedy;
    for (const std::size_t v : small_variables(e.normal_matrix, e.Nc, e.No, e.ranges)) {
        const double m = largest_magnitude(e.ranges, v);
        if (!sizes.empty()) {
            sizes += ", ";
            remedy += ", ";
        }
        sizes += e.names[v] + " is no larger than " + figure_text(m, 2);
        const int k = m > 0.0 && std::isfinite(m) ? -thousands_exponent(m) : 0;
        const std::string factor = k > 0 ? power_of_ten_text(k) : "";
        remedy += factor.empty()
                      ? "bring " + e.names[v] + " nearer to 1"
                      : "multiply " + e.names[v] + " by " + factor + unit_prefix_example(-k);
    }
    const bool well = trustworthy_digits(e.condition.estimate) >= 6;
    say("the solver failed only on its absolute pivot tolerance 1.08E-19: the fit is " +
        std::string(well ? "well conditioned" : "not singular") + " (condition estimate " +
        figure_text(e.condition.estimate, 2) + "), but " + sizes +
        ", and the powers of so small a value fall below the tolerance; " + remedy +
        " and fit again");
}

void printed_fit_advice(const fit_evidence& e, const printed_deviation& worst, double rms,
                        const comparison_sums& sums, finding_sink& sink) {
    if (has_sentinels(e)) return;
    const double values = Y_magnitude(sums);
    if (reproduces_fit(worst, rms, values)) {
        // Below the digits that the values show, but far from the fit's own
        // accuracy: whoever predicts from the code file gets less than the
        // fit has to give, and no order or centring gives the six digits
        // more.
        if (!code_falls_short(worst, rms, values, e.condition.estimate, e.points)) return;
        const printed_miss& m = worst.largest;
        // Y far from 0 beside its spread puts its level into the constant,
        // whose sixth digit is then coarser than the fit; below 0 the shift
        // is added.
        const double lo = e.ranges.Ylo;
        const double hi = e.ranges.Yhi;
        const double mid = lo / 2 + hi / 2;
        const double half = hi / 2 - lo / 2;
        std::string remedy;
        if (half > 0.0 && std::fabs(mid) > 10.0 * half &&
            m.deviation < sixth_digit_unit(std::fabs(mid))) {
            const double step = std::pow(10.0, std::floor(std::log10(half)));
            const std::string shift = plain_figure(std::round(std::fabs(mid) / step) * step, step);
            if (!shift.empty())
                remedy = "; " +
                         (mid < 0 ? "add " + shift + " to Y" : "subtract " + shift + " from Y") +
                         ", whose level takes the constant's digits, and fit again";
        }
        sink.add(finding_kind::printed,
                 "the coefficients printed in ZANFO.COD give the fit only to about " +
                     figure_text(m.deviation, 2) + ", " + figure_text(m.deviation / rms, 2) +
                     " times its rms error " + value_text(rms) + " (on line " +
                     std::to_string(m.line) +
                     "): their six digits, not the fit, limit what the code file predicts, "
                     "though the six digits of ZANFO.OUT do not show it" +
                     remedy);
        return;
    }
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
    const std::string against = rms > 0.0 ? figure_text(worst.deviation / rms, 2) +
                                                " times the rms error " + value_text(rms)
                                          : "where the rms error is 0";
    sink.add(finding_kind::printed,
             "the coefficients printed in ZANFO.COD do not reproduce the fit: on line " +
                 std::to_string(worst.line) + " they give " + value_text(worst.Yprinted) +
                 " where the fit gives " + value_text(worst.Yfit) + ", off by " +
                 value_text(worst.deviation) + ", " + against +
                 "; the terms cancel, so their sixth digits decide" + remedy);
}

namespace {

bool is_constant_Y(const data_ranges& r) { return r.Ylo == r.Yhi && std::isfinite(r.Ylo); }

// A spread below the sixth digit of the values, as the files show them:
// from lo to hi, what they vary by and what to subtract (or, below 0, to
// add); empty otherwise, and where the unit of that digit is beyond the
// normal doubles, which show fewer digits than six. Six-digit texts of such
// values differ by one unit of their last digit at the most.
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
    const std::string unit_text = plain_figure(unit, unit);
    const std::string shift_text = plain_figure(std::fabs(shift), unit);
    if (unit_text.empty() || shift_text.empty()) return "";
    return name + " varies only from " + exact_text(lo) + " to " + exact_text(hi) + ", by " +
           figure_text(spread, 2) + ", less than one unit of its sixth digit (" + unit_text +
           "): " + consequence + "; " +
           (shift < 0 ? "add " + shift_text + " to " : "subtract " + shift_text + " from ") + name +
           " and fit again";
}

} // namespace

void singular_advice(const fit_evidence& e, const comparison_sums& sums, finding_sink& sink) {
    if (is_constant_Y(e.ranges)) {
        sink.add(finding_kind::statistics,
                 "the data set is singular because Y is " + exact_text(e.ranges.Ylo) +
                     " on every line: the fit is the constant " + exact_text(e.ranges.Ylo) +
                     ", which leaves no residual and no spread for the statistics to measure");
        return;
    }
    const double m = Y_magnitude(sums);
    // Values that do not vary are singular in earnest.
    if (sums.Y_squares != 0.0 || !(sums.Ymin < sums.Ymax) || !std::isfinite(m) || !(m > 0.0))
        return;
    sink.add(finding_kind::statistics,
             "the data set is not singular: Y and the fit are no larger than " + figure_text(m, 2) +
                 ", so the squares of Y underflow to 0; " + multiply_remedy("Y", m) +
                 " and fit again");
}

void values_advice(const fit_evidence& e, finding_sink& sink) {
    if (is_constant_Y(e.ranges)) {
        sink.add(finding_kind::values,
                 "Y is " + exact_text(e.ranges.Ylo) +
                     " on every line, so the fit is the constant " + exact_text(e.ranges.Ylo) +
                     ": " + (e.No > 0 ? "the other coefficients in ZANFO.COD, " : "") +
                     "the rms error, the bias and the F-value are rounding");
        return;
    }
    sink.add(finding_kind::values,
             spread_below_six_digits("Y", e.ranges.Ylo, e.ranges.Yhi,
                                     "ZANFO.OUT and ZANFO.COD show six digits, so they show "
                                     "almost nothing of its change"));
}

void variables_advice(const fit_evidence& e, finding_sink& sink) {
    if (e.No < 1) return;
    for (std::size_t v = 0; v < variables(e); ++v)
        sink.add(finding_kind::values,
                 spread_below_six_digits(
                     e.names[v], e.ranges.Xlo[v], e.ranges.Xhi[v],
                     "the six-digit coefficients of ZANFO.COD cannot follow its terms over so "
                     "small a change"));
}

void statistics_advice(const comparison_sums& sums, finding_sink& sink) {
    const double m = Y_magnitude(sums);
    // The square root of the smallest normal double: below it a square is
    // subnormal, with fewer digits, or 0.
    constexpr double smallest_square_root = 1.4916681462400413e-154;
    if (!(m > 0.0) || !(m < smallest_square_root)) return;
    sink.add(finding_kind::statistics,
             "Y and the fit are no larger than " + figure_text(m, 2) +
                 ", so the squares behind the rms error and the F-value underflow and lose their "
                 "digits; " +
                 multiply_remedy("Y", m) + " and fit again");
}

void degrees_of_freedom_advice(std::int64_t points, int terms, finding_sink& sink) {
    if (points != terms) return;
    sink.add(finding_kind::statistics,
             "the fit has as many terms as points (" + std::to_string(points) +
                 "), so it passes through every point and its rms error, bias and F-value "
                 "measure nothing; give more points or a lower order");
}

} // namespace zanfo
