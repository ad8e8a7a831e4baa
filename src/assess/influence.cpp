#include "assess/influence.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/format_number.hpp"
#include "base/number_text.hpp"
#include "fit/basis.hpp"
#include "fit/term_layout.hpp"

namespace zanfo {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The total orders of the lists: a line goes before another when it is
// better, and of two equally good the earlier line goes first.
enum class order { low, high, residual };

bool before(order o, std::size_t column, const influence_line& a, const influence_line& b) {
    double x = 0.0;
    double y = 0.0;
    if (o == order::residual) {
        x = -(a.residual * a.residual);
        y = -(b.residual * b.residual);
    } else {
        x = a.values[column];
        y = b.values[column];
        if (o == order::high) {
            x = -x;
            y = -y;
        }
    }
    return x < y || (x == y && a.line < b.line);
}

// Puts line into the sorted at[0 .. size-1] of room entries, where it
// belongs; the last falls off a full list.
void insert(std::span<influence_line> at, std::size_t& size, order o, std::size_t column,
            const influence_line& line) {
    std::size_t p = size;
    while (p > 0 && before(o, column, line, at[p - 1])) --p;
    if (p == at.size()) return;
    const std::size_t last = std::min(size, at.size() - 1);
    for (std::size_t i = last; i > p; --i) at[i] = at[i - 1];
    at[p] = line;
    if (size < at.size()) ++size;
}

void set_bars(influence_watch& w, int Nc) {
    for (std::size_t c = 0; c < static_cast<std::size_t>(Nc); ++c) {
        const bool lo_full = w.lo[c].size == influence_room;
        const bool hi_full = w.hi[c].size == influence_room;
        const double lo = lo_full ? w.lo[c].at[influence_room - 1].values[c] : infinity;
        const double hi = hi_full ? w.hi[c].at[influence_room - 1].values[c] : -infinity;
        w.lo_bar[c] = std::min(lo, w.seed_lo[c]);
        w.hi_bar[c] = std::max(hi, w.seed_hi[c]);
    }
    const influence_line& last = w.worst[residual_room - 1];
    const double worst = w.worst_size == residual_room ? last.residual * last.residual : -1.0;
    w.worst_bar = std::max(worst, w.seed_worst);
    for (std::size_t c = 0; c < 5; ++c) {
        w.lo_pair[c] = value_pair{w.lo_bar[c], w.lo_bar[c]};
        w.hi_pair[c] = value_pair{w.hi_bar[c], w.hi_bar[c]};
    }
    w.worst_pair = value_pair{w.worst_bar, w.worst_bar};
}

// The first of a and b together, in order, into out.
void merge(std::span<const influence_line> a, std::span<const influence_line> b, order o,
           std::size_t column, std::span<influence_line> out, std::size_t& size) {
    std::vector<influence_line> all;
    all.reserve(a.size() + b.size());
    std::merge(
        a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all),
        [&](const influence_line& x, const influence_line& y) { return before(o, column, x, y); });
    size = std::min(all.size(), out.size());
    std::copy_n(all.begin(), size, out.begin());
}

} // namespace

void add_piece_range(first_pass_bars& bars, int Nc, double Ylo, double Yhi,
                     const std::array<double, 4>& Xlo, const std::array<double, 4>& Xhi) {
    if (!(Ylo <= Yhi)) return; // a piece without points
    const std::size_t kept = std::min(bars.pieces, influence_room);
    for (std::size_t c = 0; c < static_cast<std::size_t>(Nc); ++c) {
        // Sorted, the lows rising and the highs falling; the last falls off.
        const auto put = [&](std::array<double, influence_room>& at, double v, bool low) {
            std::size_t p = kept;
            while (p > 0 && (low ? v < at[p - 1] : v > at[p - 1])) --p;
            if (p == influence_room) return;
            for (std::size_t i = std::min(kept, influence_room - 1); i > p; --i) at[i] = at[i - 1];
            at[p] = v;
        };
        put(bars.lo[c], c == 0 ? Ylo : Xlo[c - 1], true);
        put(bars.hi[c], c == 0 ? Yhi : Xhi[c - 1], false);
    }
    ++bars.pieces;
}

void add_bars(first_pass_bars& bars, const first_pass_bars& other, int Nc) {
    const std::size_t mine = std::min(bars.pieces, influence_room);
    const std::size_t theirs = std::min(other.pieces, influence_room);
    const std::size_t kept = std::min(mine + theirs, influence_room);
    const auto join = [&](std::array<double, influence_room>& at,
                          const std::array<double, influence_room>& from, bool low) {
        std::array<double, influence_room> out{};
        std::size_t a = 0;
        std::size_t b = 0;
        for (std::size_t i = 0; i < kept; ++i) {
            const bool take_b =
                a == mine || (b < theirs && (low ? from[b] < at[a] : from[b] > at[a]));
            out[i] = take_b ? from[b++] : at[a++];
        }
        at = out;
    };
    for (std::size_t c = 0; c < static_cast<std::size_t>(Nc); ++c) {
        join(bars.lo[c], other.lo[c], true);
        join(bars.hi[c], other.hi[c], false);
    }
    bars.pieces += other.pieces;
}

void start_watch(influence_watch& watch, const first_pass_bars* first,
                 const influence_watch* earlier) {
    for (auto& list : watch.lo) list.size = 0;
    for (auto& list : watch.hi) list.size = 0;
    watch.worst_size = 0;
    watch.seed_lo.fill(infinity);
    watch.seed_hi.fill(-infinity);
    watch.seed_worst = -1.0;
    if (first != nullptr && first->pieces >= influence_room)
        for (std::size_t c = 0; c < 5; ++c) {
            // Inclusive: a line that holds the bar itself may still enter.
            watch.seed_lo[c] = std::nextafter(first->lo[c][influence_room - 1], infinity);
            watch.seed_hi[c] = std::nextafter(first->hi[c][influence_room - 1], -infinity);
        }
    if (earlier != nullptr) {
        for (std::size_t c = 0; c < 5; ++c) {
            watch.seed_lo[c] = std::min(watch.seed_lo[c], earlier->lo_bar[c]);
            watch.seed_hi[c] = std::max(watch.seed_hi[c], earlier->hi_bar[c]);
        }
        watch.seed_worst = earlier->worst_bar;
    }
    set_bars(watch, 5);
}

void enter_block(influence_watch& watch, int Nc, std::span<const double> Y,
                 std::span<const std::array<double, 4>> X, std::span<const double> Yfit,
                 std::span<const std::int64_t> lines) {
    for (std::size_t i = 0; i < Y.size(); ++i) {
        const influence_line line{
            lines[i], {Y[i], X[i][0], X[i][1], X[i][2], X[i][3]}, Y[i] - Yfit[i]};
        bool entered = false;
        for (std::size_t c = 0; c < static_cast<std::size_t>(Nc); ++c) {
            if (line.values[c] < watch.lo_bar[c]) {
                insert(watch.lo[c].at, watch.lo[c].size, order::low, c, line);
                entered = true;
            }
            if (line.values[c] > watch.hi_bar[c]) {
                insert(watch.hi[c].at, watch.hi[c].size, order::high, c, line);
                entered = true;
            }
        }
        if (line.residual * line.residual > watch.worst_bar) {
            insert(watch.worst, watch.worst_size, order::residual, 0, line);
            entered = true;
        }
        if (entered) set_bars(watch, Nc);
    }
}

void add_later(influence_watch& earlier, const influence_watch& later, int Nc,
               std::int64_t later_start) {
    const auto shifted = [&](std::span<const influence_line> lines) {
        std::vector<influence_line> out(lines.begin(), lines.end());
        for (influence_line& l : out) l.line += later_start;
        return out;
    };
    for (std::size_t c = 0; c < static_cast<std::size_t>(Nc); ++c) {
        for (const bool low : {true, false}) {
            influence_list& e = low ? earlier.lo[c] : earlier.hi[c];
            const influence_list& l = low ? later.lo[c] : later.hi[c];
            if (l.size == 0) continue;
            const std::vector<influence_line> kept(e.at.begin(), e.at.begin() + e.size);
            merge(kept, shifted({l.at.data(), l.size}), low ? order::low : order::high, c, e.at,
                  e.size);
        }
    }
    if (later.worst_size != 0) {
        const std::vector<influence_line> kept(earlier.worst.begin(),
                                               earlier.worst.begin() + earlier.worst_size);
        merge(kept, shifted({later.worst.data(), later.worst_size}), order::residual, 0,
              earlier.worst, earlier.worst_size);
    }
    set_bars(earlier, Nc);
}

namespace {

// The normal matrix equilibrated and factored once, B = D A D = L L^T,
// for the leverages of any lines: h = |L^-1 D x|^2.
struct leverage_factor {
    int n = 0;
    std::vector<double> L; // row-major, lower triangle
    std::vector<double> D;
};

std::optional<leverage_factor> factor(std::span<const double> A, int n) {
    leverage_factor f;
    f.n = n;
    const auto N = static_cast<std::size_t>(n);
    f.D.resize(N);
    f.L.assign(N * N, 0.0);
    for (std::size_t i = 0; i < N; ++i) {
        if (!(A[i * N + i] > 0.0)) return std::nullopt;
        f.D[i] = 1.0 / std::sqrt(A[i * N + i]);
    }
    for (std::size_t j = 0; j < N; ++j) {
        double d = A[j * N + j] * f.D[j] * f.D[j];
        for (std::size_t k = 0; k < j; ++k) d -= f.L[j * N + k] * f.L[j * N + k];
        if (!(d > 0.0)) return std::nullopt;
        const double ljj = std::sqrt(d);
        f.L[j * N + j] = ljj;
        for (std::size_t i = j + 1; i < N; ++i) {
            double s = A[i * N + j] * f.D[i] * f.D[j];
            for (std::size_t k = 0; k < j; ++k) s -= f.L[i * N + k] * f.L[j * N + k];
            f.L[i * N + j] = s / ljj;
        }
    }
    return f;
}

// L^-1 D x of a line's terms.
std::vector<double> whitened(const leverage_factor& f, const influence_line& line, int Nc, int No) {
    const auto N = static_cast<std::size_t>(f.n);
    std::vector<double> z(N);
    fill_terms({line.values[1], line.values[2], line.values[3], line.values[4]}, z, Nc, No);
    for (std::size_t i = 0; i < N; ++i) {
        double s = z[i] * f.D[i];
        for (std::size_t k = 0; k < i; ++k) s -= f.L[i * N + k] * z[k];
        z[i] = s / f.L[i * N + i];
    }
    return z;
}

// The magnitude of the fit's sum at a line, and of its Y: what the
// rounding of its residual scales with.
double magnitude(const influence_line& line, const influence_evidence& fit) {
    std::vector<double> t(fit.coefficients.size());
    fill_terms({line.values[1], line.values[2], line.values[3], line.values[4]}, t, fit.Nc, fit.No);
    double m = std::fabs(line.values[0]);
    for (std::size_t i = 0; i < t.size(); ++i) m += std::fabs(fit.coefficients[i] * t[i]);
    return m;
}

// The sum of squares of the fit without the lines, and a bound on its
// error; none when the fit without them is not determined.
struct removal {
    double squares = 0.0;
    double error = 0.0;
};

std::optional<removal> remove_lines(const leverage_factor& f, std::span<const influence_line> set,
                                    const influence_evidence& fit) {
    const std::size_t k = set.size();
    std::vector<std::vector<double>> z;
    z.reserve(k);
    std::vector<double> magnitudes;
    magnitudes.reserve(k);
    for (const influence_line& l : set) {
        z.push_back(whitened(f, l, fit.Nc, fit.No));
        magnitudes.push_back(magnitude(l, fit));
    }
    // M = I - H_SS, factored as the normal matrix was.
    std::vector<double> M(k * k);
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < k; ++j) {
            double h = 0.0;
            for (std::size_t t = 0; t < z[i].size(); ++t) h += z[i][t] * z[j][t];
            M[i * k + j] = (i == j ? 1.0 : 0.0) - h;
        }
    // A pivot this small leaves the others' fit undetermined, or known to
    // too few digits to be worth saying.
    constexpr double least_pivot = 1e-6;
    double smallest = 1.0;
    std::vector<double> w(k);
    for (std::size_t j = 0; j < k; ++j) {
        double d = M[j * k + j];
        for (std::size_t t = 0; t < j; ++t) d -= M[j * k + t] * M[j * k + t];
        if (!(d > least_pivot)) return std::nullopt;
        smallest = std::min(smallest, d);
        const double ljj = std::sqrt(d);
        M[j * k + j] = ljj;
        for (std::size_t i = j + 1; i < k; ++i) {
            double s = M[i * k + j];
            for (std::size_t t = 0; t < j; ++t) s -= M[i * k + t] * M[j * k + t];
            M[i * k + j] = s / ljj;
        }
    }
    double q = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
        double s = set[i].residual;
        for (std::size_t t = 0; t < i; ++t) s -= M[i * k + t] * w[t];
        w[i] = s / M[i * k + i];
        q += w[i] * w[i];
    }
    // What the figure may be off by: the rounding of the sum of squares
    // over the points; that of the residuals (each a sum of terms, off by
    // terms eps of their magnitudes), through the factor of M; and that of
    // the leverages, at most terms eps times the condition of the
    // equilibrated matrix, which M's small pivots magnify.
    const double eps = std::numeric_limits<double>::epsilon();
    const auto n = static_cast<double>(f.n);
    const double condition = std::max(fit.condition.estimate, 1.0);
    double residual_error = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
        const double e = 2.0 * n * eps * magnitudes[i];
        residual_error += e * e;
    }
    removal r;
    r.error = 2.0 * static_cast<double>(fit.points) * eps * fit.residual_squares +
              2.0 * std::sqrt(q * residual_error / smallest) +
              q * static_cast<double>(k) * 4.0 * n * eps * condition / smallest;
    r.squares = std::max(fit.residual_squares - q, 0.0);
    return r;
}

// A group worth judging: the lines, and for an extreme value its column,
// the value and the range of the others.
struct candidate {
    std::vector<influence_line> lines;
    bool extreme = false;
    std::size_t column = 0;
    double value = 0.0;
    double others_lo = 0.0;
    double others_hi = 0.0;
    // How far the value stands from the nearest other, in steps of the
    // data's own resolution: the least difference of the other values the
    // list holds. 0 where the list shows no such step.
    double steps = 0.0;
    bool far = false;     // further from the others than their own range
    double outness = 0.0; // the distance to the others in their range
};

std::vector<candidate> candidates(const influence_watch& watch, int Nc) {
    std::vector<candidate> all;
    for (std::size_t c = 0; c < static_cast<std::size_t>(Nc); ++c) {
        for (const bool low : {true, false}) {
            const influence_list& list = low ? watch.lo[c] : watch.hi[c];
            const influence_list& other = low ? watch.hi[c] : watch.lo[c];
            if (list.size == 0 || other.size == 0) continue;
            const double value = list.at[0].values[c];
            std::size_t g = 0;
            while (g < list.size && list.at[g].values[c] == value) ++g;
            // A value on every line kept may be on more: its group is not
            // known whole. One on every line of the data is no outlier.
            if (g == list.size) continue;
            candidate k;
            k.lines.assign(list.at.begin(), list.at.begin() + g);
            k.extreme = true;
            k.column = c;
            k.value = value;
            const double next = list.at[g].values[c];
            const double far_end = other.at[0].values[c];
            k.others_lo = low ? next : far_end;
            k.others_hi = low ? far_end : next;
            double step = infinity;
            for (std::size_t i = g + 1; i < list.size; ++i) {
                const double d = std::fabs(list.at[i].values[c] - list.at[i - 1].values[c]);
                if (d > 0.0) step = std::min(step, d);
            }
            const double gap = std::fabs(next - value);
            k.steps = step < infinity ? gap / step : 0.0;
            k.far = gap > k.others_hi - k.others_lo;
            k.outness = gap / (k.others_hi - k.others_lo);
            all.push_back(std::move(k));
        }
    }
    for (std::size_t i = 0; i < watch.worst_size; ++i) {
        candidate k;
        k.lines.push_back(watch.worst[i]);
        all.push_back(std::move(k));
    }
    return all;
}

std::string column_name(std::size_t column, int Nc) {
    if (column == 0) return "Y";
    if (Nc == 2) return "X";
    return "X" + std::to_string(column);
}

// "line 15", "lines 15 and 23", "lines 15, 23 and 40", in the source's
// words; a list of several files names each place whole.
std::string places_text(std::span<const influence_line> lines,
                        const std::function<std::string(std::int64_t)>& place) {
    std::vector<std::string> words;
    for (const influence_line& l : lines) words.push_back(place(l.line));
    std::string prefix;
    for (const char* p : {"line ", "row "})
        if (std::all_of(words.begin(), words.end(), [&](const std::string& w) {
                return w.rfind(p, 0) == 0 && w.find(" of ") == std::string::npos;
            }))
            prefix = p;
    std::string text;
    if (!prefix.empty() && words.size() > 1) {
        text = prefix.substr(0, prefix.size() - 1) + "s ";
        for (std::string& w : words) w.erase(0, prefix.size());
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}

// A value as missing-value codes are written: 9s behind a sign (-999,
// 9999.99, -99.9), -999.25, and the fill values of the large-number
// formats.
bool looks_like_code(double value) {
    const double m = std::fabs(value);
    if (m >= 1e30) return true;
    if (value == -999.25) return true;
    char text[number_text_size];
    format_number(m, text);
    int nines = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '9')
            ++nines;
        else if (*p != '.')
            return false;
    }
    return nines >= 2;
}

// The factors by which the rms must fall. A wrong finding costs more than
// a missing one: on clean data the fall from leaving out one line is
// sqrt((n-1)/n * (1 + t^2/nu)) with t Student's on nu degrees of freedom,
// so a fall by 10 with at least min_freedom left wants |t| near 28, which
// clean data do not give. A value written as missing-value codes are,
// further from the others than their whole range, needs a fall by 3: a
// line of such a code far out in X draws the fit to itself, and leaves
// the rms less to lose (a whole row of -9999 in a plane fit: 8). Where a
// comment of the file names the value as missing, half of the rms owed to
// those lines is enough.
constexpr double fall_needed = 10.0;
constexpr double fall_needed_code = 3.0;
constexpr double fall_needed_named = 2.0;
constexpr std::int64_t min_freedom = 8;
// An extreme value a few steps of the data's resolution from the others
// is a reading like them (-0.02 among values of -0.01), however much
// leaving it out gains a fit of nearly constant others.
constexpr double min_steps = 20.0;

} // namespace

void influence_advice(const influence_evidence& fit, const influence_watch& watch,
                      const std::function<std::string(std::int64_t)>& place,
                      finding_sink& findings) {
    const int terms = static_cast<int>(count_terms(fit.Nc, fit.No));
    // A fit whose coefficients are known to few digits has leverages known
    // to fewer, and one that fits to the rounding of Y (an rms below a
    // billionth of it) has nothing to lose.
    if (!(fit.rms > 1e-9 * fit.largest_Y) || !(fit.condition.estimate < 1e8) ||
        fit.condition.breakdown >= 0)
        return;
    const std::optional<leverage_factor> f = factor(fit.normal_matrix, terms);
    if (!f) return;
    std::optional<candidate> best;
    double best_fall = 0.0;
    double best_rms = 0.0;
    bool best_bound = false;
    for (candidate& k : candidates(watch, fit.Nc)) {
        const auto removed = static_cast<std::int64_t>(k.lines.size());
        const std::int64_t left = fit.points - removed;
        if (left - terms < min_freedom || removed * 5 > fit.points) continue;
        const std::optional<removal> r = remove_lines(*f, k.lines, fit);
        if (!r) continue;
        // Below its error the figure is a bound.
        const bool bound = r->squares < 10.0 * r->error;
        const double squares = bound ? 11.0 * r->error : r->squares;
        const double rms = std::sqrt(squares / static_cast<double>(left));
        const double fall = fit.rms / rms;
        if (k.extreme && k.steps < min_steps) continue;
        // A residual alone is judged on a figure: the others' fit to the
        // rounding would make any line look far from it.
        if (!k.extreme && bound) continue;
        const bool named =
            k.extreme && std::find(fit.named_missing.begin(), fit.named_missing.end(), k.value) !=
                             fit.named_missing.end();
        const double needed = named                                            ? fall_needed_named
                              : k.extreme && k.far && looks_like_code(k.value) ? fall_needed_code
                                                                               : fall_needed;
        if (fall < needed) continue;
        // Of equal falls the first candidate stays: an extreme value before
        // a residual alone, Y before the X's.
        // Of the columns of one line, the one that stands furthest out:
        // an X of 1053 rather than the Y that goes with it.
        const bool same_lines =
            best && k.extreme && best->extreme && fall == best_fall &&
            std::equal(
                k.lines.begin(), k.lines.end(), best->lines.begin(), best->lines.end(),
                [](const influence_line& a, const influence_line& b) { return a.line == b.line; });
        if (best && fall <= best_fall && !(same_lines && k.outness > best->outness)) continue;
        best_fall = fall;
        best_rms = rms;
        best_bound = bound;
        best = std::move(k);
    }
    if (!best) return;
    const candidate& k = *best;
    const std::span<const influence_line> lines = k.lines;
    const bool one = lines.size() == 1;
    const std::string now = value_text(fit.rms);
    const std::string then = (best_bound ? "at most " : "") + value_text(best_rms);
    std::string text = place(lines[0].line) + ": ";
    bool named = false;
    if (k.extreme) {
        named = std::find(fit.named_missing.begin(), fit.named_missing.end(), k.value) !=
                fit.named_missing.end();
        const double width = k.others_hi - k.others_lo;
        const double gap =
            std::min(std::fabs(k.value - k.others_lo), std::fabs(k.value - k.others_hi));
        // The other columns of the line that hold the same value: a row
        // of codes.
        std::vector<std::string> same;
        for (std::size_t c = 0; c < static_cast<std::size_t>(fit.Nc); ++c)
            if (c != k.column && lines[0].values[c] == k.value)
                same.push_back(column_name(c, fit.Nc));
        std::string also;
        for (std::size_t i = 0; i < same.size(); ++i)
            also += (i == 0 ? "" : i + 1 == same.size() ? " and " : ", ") + same[i];
        text += column_name(k.column, fit.Nc) + " is " + value_text(k.value) +
                (same.empty()
                     ? ""
                     : " (and so " + std::string(same.size() == 1 ? "is " : "are ") + also + ")") +
                (gap > width ? ", far outside" : ", outside") + " the other values (" +
                value_text(k.others_lo) + " to " + value_text(k.others_hi) + "); without it";
        if (!one)
            text += ", and " + places_text(lines.subspan(1), place) +
                    (lines.size() == 2 ? " that holds" : " that hold") + " the same value,";
    } else {
        text += "Y is " + value_text(lines[0].values[0]) + ", far from the fit of the other " +
                (fit.rows ? "rows" : "lines") + "; without it";
    }
    text += " the rms would be " + then + " instead of " + now;
    if (named)
        text += ": the comment on " + place(fit.comment_line) + " names " + value_text(k.value) +
                " as missing.";
    else if (k.extreme && (!one || looks_like_code(k.value)))
        text += ": a missing-value code?";
    else if (k.extreme)
        text += ": a decimal point lost, or a line that is not data?";
    else
        text += ": a line that is not data, or a value misread?";
    const char* const those = one ? "that " : "those ";
    if (fit.rows)
        text += std::string(" Leave ") + those + (one ? "row" : "rows") + " out and fit again";
    else
        text += std::string(" Star ") + those + (one ? "line" : "lines") +
                " (put * in column 1) and fit again";
    findings.add(finding_kind::data, std::move(text), lines[0].line);
}

} // namespace zanfo
