#pragma once
#include <array>
#include <cstddef>
#include <span>

namespace zanfo {

// Highest exponent any run can need: one variable at the largest term count.
// Powers up to it are tabulated; beyond it they are formed one by one.
constexpr int max_tabulated_order = 89;

// The term values of layout order, ((X1^j * X2^k) * X3^l) * X4^m for Vars
// variables, with each partial product formed once for all the terms that
// share it: the operations on each term are those of fill_terms, so are the
// bits. power(v, e) gives variable v to the power e; put takes each term
// value in turn. Value may be a vector type holding several observations,
// which then all take the same operations, lane by lane.
template <std::size_t Vars, class Power, class Put>
[[gnu::always_inline]] inline void for_each_term_value(int No, const Power& power, Put&& put) {
    const auto top = static_cast<std::size_t>(No);
    for (std::size_t j = 0; j <= top; ++j) {
        const auto& a = power(0, j);
        if constexpr (Vars == 1) {
            put(a);
        } else {
            for (std::size_t k = 0; k <= top - j; ++k) {
                const auto b = a * power(1, k);
                if constexpr (Vars == 2) {
                    put(b);
                } else {
                    for (std::size_t l = 0; l <= top - j - k; ++l) {
                        const auto c = b * power(2, l);
                        if constexpr (Vars == 3) {
                            put(c);
                        } else {
                            for (std::size_t m = 0; m <= top - j - k - l; ++m) put(c * power(3, m));
                        }
                    }
                }
            }
        }
    }
}

// Integer power by repeated multiplication (or division for a negative i).
// A zero base skips only the division loop, so powi(0, -1) is 1.
double powi(double d, int i);

// Term values of one observation, in term-layout order, into t[0 .. terms-1].
void fill_terms(const std::array<double, 4>& X, std::span<double> t, int Nc, int No);

// Sum over the terms of (((c[n] * X1^j) * X2^k) * X3^l) * X4^m, in layout order.
double eval_fit(const std::array<double, 4>& X, std::span<const double> c, int Nc, int No);

// eval_fit of each X[i] into Yfit[i], the same bits, several at a time.
void eval_fit_block(std::span<const std::array<double, 4>> X, std::span<const double> c, int Nc,
                    int No, std::span<double> Yfit);

} // namespace zanfo
