#include "fit/basis.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace zanfo {
namespace {

// Visits the exponent tuples (j, k, l, m) of X1..X4 in term-number order for
// Vars variables. Making Vars a compile-time constant folds away the loops of
// the variables the data does not carry, which keep exponent 0 throughout.
template <std::size_t Vars, class Visit> void for_each_term(int No, Visit&& visit) {
    std::size_t n = 0;
    for (int j = 0; j <= No; ++j) {
        const int k_top = Vars >= 2 ? No - j : 0;
        for (int k = 0; k <= k_top; ++k) {
            const int l_top = Vars >= 3 ? No - j - k : 0;
            for (int l = 0; l <= l_top; ++l) {
                const int m_top = Vars >= 4 ? No - j - k - l : 0;
                for (int m = 0; m <= m_top; ++m) {
                    visit(n, j, k, l, m);
                    ++n;
                }
            }
        }
    }
}

// Calls f with the number of variables (X1 always, X2..X4 as the columns
// allow) as a std::integral_constant.
template <class F> decltype(auto) with_vars(int Nc, F&& f) {
    switch (Nc < 2 ? 1 : (Nc > 5 ? 4 : Nc - 1)) {
    case 1:
        return f(std::integral_constant<std::size_t, 1>{});
    case 2:
        return f(std::integral_constant<std::size_t, 2>{});
    case 3:
        return f(std::integral_constant<std::size_t, 3>{});
    default:
        return f(std::integral_constant<std::size_t, 4>{});
    }
}

// Powers 0..No of each variable, built by the same running product powi uses,
// so a lookup gives exactly powi's bits. An absent variable's factor is the
// constant 1.0 (powi(x, 0) forms no product), so whatever its cell holds, NaN
// included, stays out of every term.
template <std::size_t Vars> struct power_table {
    std::array<std::array<double, max_tabulated_order + 1>, Vars> p;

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

    template <std::size_t V> double factor(int e) const {
        if constexpr (V < Vars) {
            return p[V][static_cast<std::size_t>(e)];
        } else {
            return 1.0;
        }
    }
};

// Fallback beyond the table; no run reaches it, but a caller outside the
// term limit still gets the same values, only slower.
template <std::size_t Vars> struct direct_powers {
    const std::array<double, 4>& X;

    template <std::size_t V> double factor(int e) const {
        if constexpr (V < Vars) {
            return powi(X[V], e);
        } else {
            return 1.0;
        }
    }
};

template <std::size_t Vars>
void fill_terms_shared(const power_table<Vars>& pw, std::span<double> t, int No) {
    std::size_t n = 0;
    for_each_term_value<Vars>(
        No, [&](std::size_t v, std::size_t e) -> const double& { return pw.p[v][e]; },
        [&](double value) { t[n++] = value; });
}

template <std::size_t Vars, class Powers>
void fill_terms_with(const Powers& pw, std::span<double> t, int No) {
    for_each_term<Vars>(No, [&](std::size_t n, int j, int k, int l, int m) {
        t[n] = ((pw.template factor<0>(j) * pw.template factor<1>(k)) * pw.template factor<2>(l)) *
               pw.template factor<3>(m);
    });
}

template <std::size_t Vars, class Powers>
double eval_fit_with(const Powers& pw, std::span<const double> c, int No) {
    double s = 0.0;
    for_each_term<Vars>(No, [&](std::size_t n, int j, int k, int l, int m) {
        s = ((((c[n] * pw.template factor<0>(j)) * pw.template factor<1>(k)) *
              pw.template factor<2>(l)) *
             pw.template factor<3>(m)) +
            s;
    });
    return s;
}

// eval_fit_with for several observations at once: the sums are independent,
// so their adds overlap instead of waiting on each other, and each sum
// still takes its terms in layout order.
template <std::size_t Vars, std::size_t Count>
void eval_fit_together(const std::array<double, 4>* X, std::span<const double> c, int No,
                       double* Yfit) {
    std::array<power_table<Vars>, Count> pw = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<power_table<Vars>, Count>{power_table<Vars>(X[I], No)...};
    }
    (std::make_index_sequence<Count>{});
    std::array<double, Count> s{};
    for_each_term<Vars>(No, [&](std::size_t n, int j, int k, int l, int m) {
        for (std::size_t i = 0; i < Count; ++i) {
            s[i] = ((((c[n] * pw[i].template factor<0>(j)) * pw[i].template factor<1>(k)) *
                     pw[i].template factor<2>(l)) *
                    pw[i].template factor<3>(m)) +
                   s[i];
        }
    });
    for (std::size_t i = 0; i < Count; ++i) Yfit[i] = s[i];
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
        if (No <= max_tabulated_order) {
            fill_terms_shared<V>(power_table<V>(X, No), t, No);
        } else {
            fill_terms_with<V>(direct_powers<V>{X}, t, No);
        }
    });
}

double eval_fit(const std::array<double, 4>& X, std::span<const double> c, int Nc, int No) {
    return with_vars(Nc, [&](auto vars) {
        constexpr std::size_t V = decltype(vars)::value;
        if (No <= max_tabulated_order) {
            return eval_fit_with<V>(power_table<V>(X, No), c, No);
        }
        return eval_fit_with<V>(direct_powers<V>{X}, c, No);
    });
}

} // namespace zanfo

namespace zanfo {

void eval_fit_block(std::span<const std::array<double, 4>> X, std::span<const double> c, int Nc,
                    int No, std::span<double> Yfit) {
    constexpr std::size_t together = 4;
    std::size_t i = 0;
    if (No <= max_tabulated_order) {
        with_vars(Nc, [&](auto vars) {
            constexpr std::size_t V = decltype(vars)::value;
            for (; i + together <= X.size(); i += together)
                eval_fit_together<V, together>(X.data() + i, c, No, Yfit.data() + i);
        });
    }
    for (; i < X.size(); ++i) Yfit[i] = eval_fit(X[i], c, Nc, No);
}

} // namespace zanfo
