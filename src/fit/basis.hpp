#pragma once
#include <array>
#include <cstddef>
#include <span>

namespace zanfo {

// Integer power by repeated multiplication (or division for a negative i).
// A zero base skips only the division loop, so powi(0, -1) is 1.
double powi(double d, int i);

// Every routine below takes 0 <= No <= max_order and Nc 2 to 5, which
// start-up guarantees; powers are tabulated up to max_order.

// Term values of one observation, in term-layout order, into t[0 .. terms-1]:
// ((X1^j * X2^k) * X3^l) * X4^m, each power the running product powi forms.
void fill_terms(const std::array<double, 4>& X, std::span<double> t, int Nc, int No);

// Sum over the terms of (((c[n] * X1^j) * X2^k) * X3^l) * X4^m, in layout order.
double eval_fit(const std::array<double, 4>& X, std::span<const double> c, int Nc, int No);

// eval_fit of each X[i] into Yfit[i], the same bits, several at a time.
void eval_fit_block(std::span<const std::array<double, 4>> X, std::span<const double> c, int Nc,
                    int No, std::span<double> Yfit);

// eval_fit_block with c into Yfit and c2 into Yfit2, the same bits as two
// calls, the powers of each observation formed once for both.
void eval_fit_block_pair(std::span<const std::array<double, 4>> X, std::span<const double> c,
                         std::span<const double> c2, int Nc, int No, std::span<double> Yfit,
                         std::span<double> Yfit2);

} // namespace zanfo
