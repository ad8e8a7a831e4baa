#include "fit/basis.hpp"

#include <cstddef>
#include <utility>

#include "fit/term_layout.hpp"

namespace zanfo {
namespace {

// Powers 0..No of each variable, built by the same running product powi uses,
// so a lookup gives exactly powi's bits. An absent variable has no row: its
// factor is the constant 1.0 (powi(x, 0) forms no product), so whatever its
// cell holds, NaN included, stays out of every term.
template <std::size_t Vars> struct power_table {
    std::array<std::array<double, max_order + 1>, Vars> p;

    power_table(const std::array<double, 4>& X, int No) {
        for (std::size_t v = 0; v < Vars; ++v) {
            auto& row = p[v];
            row[0] = 1.0;
            for (int e = 1; e <= No; ++e) {
                const auto ue = static_cast<std::size_t>(e);
                row[ue] = X[v] * row[ue - 1];
            }
        }
    }

    // The products of eval_fit's term n, c first: (((c * X1^j) * X2^k) * X3^l) * X4^m.
    [[gnu::always_inline]] double term(double c, const exponent_tuple& e) const {
        double value = c * p[0][static_cast<std::size_t>(e[0])];
        for (std::size_t v = 1; v < Vars; ++v) value = value * p[v][static_cast<std::size_t>(e[v])];
        return value;
    }
};

// Sums of several observations at once: they are independent, so their adds
// overlap instead of waiting on each other, and each sum still takes its
// terms in layout order. With a second set of coefficients c2 its sums are
// formed beside the first from the same powers.
template <std::size_t Vars, std::size_t Count, bool Second = false>
void eval_fit_together(const std::array<double, 4>* X, std::span<const double> c, int No,
                       double* Yfit, std::span<const double> c2 = {}, double* Yfit2 = nullptr) {
    const std::array<power_table<Vars>, Count> pw = [&]<std::size_t... I>(
        std::index_sequence<I...>) {
        return std::array<power_table<Vars>, Count>{power_table<Vars>(X[I], No)...};
    }
    (std::make_index_sequence<Count>{});
    std::array<double, Count> s{};
    std::array<double, Count> s2{};
    walk_term_exponents<Vars>(No, [&](std::size_t n, const exponent_tuple& e) {
        for (std::size_t i = 0; i < Count; ++i) {
            s[i] = pw[i].term(c[n], e) + s[i];
            if constexpr (Second) s2[i] = pw[i].term(c2[n], e) + s2[i];
        }
    });
    for (std::size_t i = 0; i < Count; ++i) {
        Yfit[i] = s[i];
        if constexpr (Second) Yfit2[i] = s2[i];
    }
}

} // namespace

double powi(double d, int i) {
    double p = 1.0;
    while (i > 0) {
        p = d * p;
        --i;
    }
    if (d != 0.0) {
        while (i < 0) {
            p = p / d;
            ++i;
        }
    }
    return p;
}

void fill_terms(const std::array<double, 4>& X, std::span<double> t, int Nc, int No) {
    with_vars(Nc, [&](auto vars) {
        constexpr std::size_t V = decltype(vars)::value;
        const power_table<V> pw(X, No);
        walk_terms<V>(
            No, [&](std::size_t e) { return pw.p[0][e]; },
            [&](double prefix, std::size_t v, std::size_t e) { return prefix * pw.p[v][e]; },
            [&](std::size_t n, double value) { t[n] = value; });
    });
}

double eval_fit(const std::array<double, 4>& X, std::span<const double> c, int Nc, int No) {
    double Yfit = 0.0;
    with_vars(Nc,
              [&](auto vars) { eval_fit_together<decltype(vars)::value, 1>(&X, c, No, &Yfit); });
    return Yfit;
}

void eval_fit_block(std::span<const std::array<double, 4>> X, std::span<const double> c, int Nc,
                    int No, std::span<double> Yfit) {
    constexpr std::size_t together = 4;
    std::size_t i = 0;
    with_vars(Nc, [&](auto vars) {
        constexpr std::size_t V = decltype(vars)::value;
        for (; i + together <= X.size(); i += together)
            eval_fit_together<V, together>(X.data() + i, c, No, Yfit.data() + i);
    });
    for (; i < X.size(); ++i) Yfit[i] = eval_fit(X[i], c, Nc, No);
}

void eval_fit_block_pair(std::span<const std::array<double, 4>> X, std::span<const double> c,
                         std::span<const double> c2, int Nc, int No, std::span<double> Yfit,
                         std::span<double> Yfit2) {
    constexpr std::size_t together = 4;
    std::size_t i = 0;
    with_vars(Nc, [&](auto vars) {
        constexpr std::size_t V = decltype(vars)::value;
        for (; i + together <= X.size(); i += together)
            eval_fit_together<V, together, true>(X.data() + i, c, No, Yfit.data() + i, c2,
                                                 Yfit2.data() + i);
        for (; i < X.size(); ++i)
            eval_fit_together<V, 1, true>(X.data() + i, c, No, Yfit.data() + i, c2,
                                          Yfit2.data() + i);
    });
}

} // namespace zanfo
