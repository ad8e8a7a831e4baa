#include "fit/basis.hpp"

#include <cstddef>

namespace zanfo {
namespace {

// Highest exponent any run can need: one variable at the largest term count.
constexpr int max_tabulated_order = 89;

// Visits the exponent tuples (j, k, l, m) of X1..X4 in term-number order. A
// variable the data does not carry keeps exponent 0 throughout.
template <class Visit> void for_each_term(int Nc, int No, Visit&& visit) {
    std::size_t n = 0;
    for (int j = 0; j <= No; ++j) {
        const int k_top = Nc >= 3 ? No - j : 0;
        for (int k = 0; k <= k_top; ++k) {
            const int l_top = Nc >= 4 ? No - j - k : 0;
            for (int l = 0; l <= l_top; ++l) {
                const int m_top = Nc >= 5 ? No - j - k - l : 0;
                for (int m = 0; m <= m_top; ++m) {
                    visit(n, j, k, l, m);
                    ++n;
                }
            }
        }
    }
}

// Powers 0..No of each variable, built by the same running product powi uses,
// so a lookup gives exactly powi's bits. Absent variables get only entry 0,
// which keeps whatever their cells hold (NaN included) out of every term.
struct power_table {
    std::array<std::array<double, max_tabulated_order + 1>, 4> p;

    power_table(const std::array<double, 4>& X, int Nc, int No) {
        for (std::size_t v = 0; v < 4; ++v) {
            const bool present = static_cast<int>(v) + 2 <= Nc;
            const int top = present ? No : 0;
            auto& row = p[v];
            row[0] = 1.0;
            for (int e = 1; e <= top; ++e) {
                const auto ue = static_cast<std::size_t>(e);
                row[ue] = X[v] * row[ue - 1];
            }
        }
    }

    double operator()(std::size_t v, int e) const { return p[v][static_cast<std::size_t>(e)]; }
};

// Fallback beyond the table; no run reaches it, but a caller outside the
// term limit still gets the same values, only slower.
struct direct_powers {
    const std::array<double, 4>& X;
    double operator()(std::size_t v, int e) const { return powi(X[v], e); }
};

template <class Powers>
void fill_terms_with(const Powers& pw, std::span<double> t, int Nc, int No) {
    for_each_term(Nc, No, [&](std::size_t n, int j, int k, int l, int m) {
        t[n] = ((pw(0, j) * pw(1, k)) * pw(2, l)) * pw(3, m);
    });
}

template <class Powers>
double eval_fit_with(const Powers& pw, std::span<const double> c, int Nc, int No) {
    double s = 0.0;
    for_each_term(Nc, No, [&](std::size_t n, int j, int k, int l, int m) {
        s = ((((c[n] * pw(0, j)) * pw(1, k)) * pw(2, l)) * pw(3, m)) + s;
    });
    return s;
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

int term_count(int Nc, int No) {
    if (No < 0) {
        return 0;
    }
    // Variables the layout walks: X1 always, X2..X4 as the columns allow.
    const int vars = Nc < 2 ? 1 : (Nc > 5 ? 4 : Nc - 1);
    // C(No + vars, vars) by the running product, exact at every step.
    int r = 1;
    for (int i = 1; i <= vars; ++i) {
        r = r * (No + i) / i;
    }
    return r;
}

void fill_terms(const std::array<double, 4>& X, std::span<double> t, int Nc, int No) {
    if (No <= max_tabulated_order) {
        fill_terms_with(power_table(X, Nc, No), t, Nc, No);
    } else {
        fill_terms_with(direct_powers{X}, t, Nc, No);
    }
}

double eval_fit(const std::array<double, 4>& X, std::span<const double> c, int Nc, int No) {
    if (No <= max_tabulated_order) {
        return eval_fit_with(power_table(X, Nc, No), c, Nc, No);
    }
    return eval_fit_with(direct_powers{X}, c, Nc, No);
}

} // namespace zanfo
