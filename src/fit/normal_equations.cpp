#include "fit/normal_equations.hpp"

#include <cstddef>
#include <immintrin.h>

#include "fit/basis.hpp"

namespace zanfo {
namespace {

std::size_t to_size(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// Row p of the lower triangle: each element keeps its own add sequence, so
// the compiler is free to vectorise across q without changing any bits. The
// term values (coef) and the matrix are separate buffers; saying so spares
// the loop a run-time overlap check.
inline void accumulate_row(double* __restrict row, const double* __restrict t, double tp,
                           std::size_t count) {
#pragma GCC unroll 4
    for (std::size_t q = 0; q < count; ++q) {
        row[q] = tp * t[q] + row[q];
    }
}

// Adds the products of count observations into elements [0, n) of one
// matrix row (or the right-hand side): row[q] = f[o] * t[o][q] + row[q] for
// o = 0, 1, ... in turn, as accumulate_normals does one observation at a
// time. Vectors run across q only, the elements being independent, and a
// product and its sum stay two roundings (no fused multiply-add), so the
// plain and the AVX2 kernel give the same bits.
template <std::size_t Width> struct lanes;

template <> struct lanes<2> {
    using type = __m128d;
    static type load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, type v) { _mm_storeu_pd(p, v); }
    static type splat(double v) { return _mm_set1_pd(v); }
    static type mul_add(type f, type t, type acc) { return _mm_add_pd(_mm_mul_pd(f, t), acc); }
};

inline void row_block_plain(double* __restrict row, const double* __restrict t, std::size_t stride,
                            const double* __restrict f, std::size_t count, std::size_t n) {
    using L = lanes<2>;
    std::size_t q = 0;
    for (; q + 8 <= n; q += 8) {
        L::type a0 = L::load(row + q), a1 = L::load(row + q + 2);
        L::type a2 = L::load(row + q + 4), a3 = L::load(row + q + 6);
        for (std::size_t o = 0; o < count; ++o) {
            const double* to = t + o * stride + q;
            const L::type fo = L::splat(f[o * stride]);
            a0 = L::mul_add(fo, L::load(to), a0);
            a1 = L::mul_add(fo, L::load(to + 2), a1);
            a2 = L::mul_add(fo, L::load(to + 4), a2);
            a3 = L::mul_add(fo, L::load(to + 6), a3);
        }
        L::store(row + q, a0);
        L::store(row + q + 2, a1);
        L::store(row + q + 4, a2);
        L::store(row + q + 6, a3);
    }
    for (; q + 2 <= n; q += 2) {
        L::type a = L::load(row + q);
        for (std::size_t o = 0; o < count; ++o)
            a = L::mul_add(L::splat(f[o * stride]), L::load(t + o * stride + q), a);
        L::store(row + q, a);
    }
    for (; q < n; ++q) {
        double a = row[q];
        for (std::size_t o = 0; o < count; ++o) a = f[o * stride] * t[o * stride + q] + a;
        row[q] = a;
    }
}

__attribute__((target("avx2"))) void row_block_avx2(double* __restrict row,
                                                    const double* __restrict t, std::size_t stride,
                                                    const double* __restrict f, std::size_t count,
                                                    std::size_t n) {
    std::size_t q = 0;
    for (; q + 16 <= n; q += 16) {
        __m256d a0 = _mm256_loadu_pd(row + q), a1 = _mm256_loadu_pd(row + q + 4);
        __m256d a2 = _mm256_loadu_pd(row + q + 8), a3 = _mm256_loadu_pd(row + q + 12);
        for (std::size_t o = 0; o < count; ++o) {
            const double* to = t + o * stride + q;
            const __m256d fo = _mm256_set1_pd(f[o * stride]);
            a0 = _mm256_add_pd(_mm256_mul_pd(fo, _mm256_loadu_pd(to)), a0);
            a1 = _mm256_add_pd(_mm256_mul_pd(fo, _mm256_loadu_pd(to + 4)), a1);
            a2 = _mm256_add_pd(_mm256_mul_pd(fo, _mm256_loadu_pd(to + 8)), a2);
            a3 = _mm256_add_pd(_mm256_mul_pd(fo, _mm256_loadu_pd(to + 12)), a3);
        }
        _mm256_storeu_pd(row + q, a0);
        _mm256_storeu_pd(row + q + 4, a1);
        _mm256_storeu_pd(row + q + 8, a2);
        _mm256_storeu_pd(row + q + 12, a3);
    }
    for (; q + 4 <= n; q += 4) {
        __m256d a = _mm256_loadu_pd(row + q);
        for (std::size_t o = 0; o < count; ++o)
            a = _mm256_add_pd(
                _mm256_mul_pd(_mm256_set1_pd(f[o * stride]), _mm256_loadu_pd(t + o * stride + q)),
                a);
        _mm256_storeu_pd(row + q, a);
    }
    for (; q < n; ++q) {
        double a = row[q];
        for (std::size_t o = 0; o < count; ++o) a = f[o * stride] * t[o * stride + q] + a;
        row[q] = a;
    }
}

} // namespace

void clear_normals(std::span<double> normal_matrix, std::span<double> normal_rhs, int terms) {
    const std::size_t n = to_size(terms);
    for (std::size_t p = 0; p < n; ++p) {
        normal_rhs[p] = 0.0;
        for (std::size_t q = 0; q <= p; ++q) {
            normal_matrix[p * n + q] = 0.0;
        }
    }
}

void accumulate_normals(double Y, const std::array<double, 4>& X, std::span<double> coef,
                        std::span<double> normal_matrix, std::span<double> normal_rhs, int Nc,
                        int No) {
    // coef holds exactly one element per term.
    const std::size_t n = coef.size();
    fill_terms(X, coef, Nc, No);

    const double* t = coef.data();
    double* M = normal_matrix.data();
    for (std::size_t p = 0; p < n; ++p) {
        const double tp = t[p];
        normal_rhs[p] = tp * Y + normal_rhs[p];
        accumulate_row(M + p * n, t, tp, p + 1);
    }
}

bool normal_accumulator::has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

normal_accumulator::normal_accumulator(std::span<double> normal_matrix,
                                       std::span<double> normal_rhs, int Nc, int No, kernel k)
    : matrix_(normal_matrix), rhs_(normal_rhs), Nc_(Nc), No_(No), terms_(normal_rhs.size()),
      avx2_(k == kernel::avx2 || (k == kernel::automatic && has_avx2())),
      t_(block * (terms_ + 1)) {}

// Each observation's row holds its term values and, behind them, its Y, so
// that the right-hand side takes the same kernel with Y as the factor.
void normal_accumulator::fill_block_terms(const std::array<double, 4>& X) {
    const std::size_t stride = terms_ + 1;
    fill_terms(X, std::span<double>(t_.data() + count_ * stride, terms_), Nc_, No_);
}

void normal_accumulator::flush() {
    const std::size_t n = terms_;
    const std::size_t stride = n + 1;
    double* const t = t_.data();
    for (std::size_t o = 0; o < count_; ++o) t[o * stride + n] = Y_[o];
    const auto rows = avx2_ ? row_block_avx2 : row_block_plain;
    rows(rhs_.data(), t, stride, t + n, count_, n);
    for (std::size_t p = 0; p < n; ++p) rows(matrix_.data() + p * n, t, stride, t + p, count_, p + 1);
    count_ = 0;
}

void complete_normals(std::span<double> normal_matrix, int terms) {
    const std::size_t n = to_size(terms);
    for (std::size_t p = 0; p + 1 < n; ++p) {
        for (std::size_t q = p + 1; q < n; ++q) {
            normal_matrix[p * n + q] = normal_matrix[q * n + p];
        }
    }
}

} // namespace zanfo
