#pragma once
// The block kernels, written once and made for one instruction set by each
// file that includes this one: it first defines ZANFO_KERNEL_DOUBLES, the
// doubles in one vector of the set, and ZANFO_KERNEL_TARGET, the attribute
// that lets the compiler use it, and gets the table generic_kernels. Its
// functions are the file's own (an anonymous namespace), so that the linker
// never takes one file's code for another's, and the work is inlined into
// the entry points, which alone carry the target.
#if !defined(ZANFO_KERNEL_DOUBLES) || !defined(ZANFO_KERNEL_TARGET)
#error "define ZANFO_KERNEL_DOUBLES and ZANFO_KERNEL_TARGET before including this file"
#endif
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "fit/basis.hpp"
#include "fit/block_kernels.hpp"
#include "fit/schedule.hpp"
#include "fit/term_layout.hpp"

namespace zanfo {
namespace {

// A lane is one double with one rounding per operation, whatever the width
// of the vector it sits in, so every table gives the same bits.
typedef double kernel_vector __attribute__((vector_size(ZANFO_KERNEL_DOUBLES * sizeof(double))));

// The one add order of every element of the sums, in every kernel and in the
// tests' reference: the product of a factor and a term value, then its
// add to the element, two roundings (no fused multiply-add). V is a double
// or a vector of them, lane by lane.
template <class V>
[[gnu::always_inline]] inline void add_product(V& sum, const V& factor, const V& term) {
    sum = factor * term + sum;
}

// Adds the products of count observations into G vectors of one row of the
// sums: row[q] = f[o] * t[o][q] + row[q] for o = 0, 1, ... in turn, as
// one observation at a time would. The G accumulators
// stay in registers for the whole block and are independent, which hides
// the latency of each add. A product and its sum stay two roundings (no
// fused multiply-add).
template <class V, std::size_t G>
[[gnu::always_inline]] inline void add_products(double* __restrict row, const double* __restrict t,
                                                std::size_t stride, const double* __restrict f,
                                                std::size_t f_stride, std::size_t count) {
    constexpr std::size_t w = sizeof(V) / sizeof(double);
    V acc[G];
#pragma GCC unroll 8
    for (std::size_t g = 0; g < G; ++g) std::memcpy(&acc[g], row + g * w, sizeof(V));
    for (std::size_t o = 0; o < count; ++o) {
        const double fo = f[o * f_stride];
        V factor;
#pragma GCC unroll 4
        for (std::size_t i = 0; i < w; ++i) factor[i] = fo;
        const double* const to = t + o * stride;
#pragma GCC unroll 8
        for (std::size_t g = 0; g < G; ++g) {
            V term;
            std::memcpy(&term, to + g * w, sizeof term);
            add_product(acc[g], factor, term);
        }
    }
#pragma GCC unroll 8
    for (std::size_t g = 0; g < G; ++g) std::memcpy(row + g * w, &acc[g], sizeof(V));
}

// A row of the given number of elements (whole vectors): groups of eight
// vectors, then one group of the rest.
template <class V>
[[gnu::always_inline]] inline void
add_row(double* __restrict row, const double* __restrict t, std::size_t stride,
        const double* __restrict f, std::size_t f_stride, std::size_t count, std::size_t elements) {
    constexpr std::size_t w = sizeof(V) / sizeof(double);
    const std::size_t vectors = elements / w;
    std::size_t v = 0;
    for (; v + 8 <= vectors; v += 8)
        add_products<V, 8>(row + v * w, t + v * w, stride, f, f_stride, count);
    double* const r = row + v * w;
    const double* const tv = t + v * w;
    switch (vectors - v) {
    case 7:
        add_products<V, 7>(r, tv, stride, f, f_stride, count);
        break;
    case 6:
        add_products<V, 6>(r, tv, stride, f, f_stride, count);
        break;
    case 5:
        add_products<V, 5>(r, tv, stride, f, f_stride, count);
        break;
    case 4:
        add_products<V, 4>(r, tv, stride, f, f_stride, count);
        break;
    case 3:
        add_products<V, 3>(r, tv, stride, f, f_stride, count);
        break;
    case 2:
        add_products<V, 2>(r, tv, stride, f, f_stride, count);
        break;
    case 1:
        add_products<V, 1>(r, tv, stride, f, f_stride, count);
        break;
    default:
        break;
    }
}

// Two rows of the same length at once: rows p and p + 1 share each vector of
// term values they load, and their 2 G accumulators keep more adds in flight.
template <class V, std::size_t G>
[[gnu::always_inline]] inline void
add_products_pair(double* __restrict row_a, double* __restrict row_b, const double* __restrict t,
                  std::size_t stride, const double* __restrict f, std::size_t count) {
    constexpr std::size_t w = sizeof(V) / sizeof(double);
    V a[G];
    V b[G];
#pragma GCC unroll 8
    for (std::size_t g = 0; g < G; ++g) {
        std::memcpy(&a[g], row_a + g * w, sizeof(V));
        std::memcpy(&b[g], row_b + g * w, sizeof(V));
    }
    for (std::size_t o = 0; o < count; ++o) {
        const double fa = f[o * stride];
        const double fb = f[o * stride + 1];
        V factor_a;
        V factor_b;
#pragma GCC unroll 4
        for (std::size_t i = 0; i < w; ++i) {
            factor_a[i] = fa;
            factor_b[i] = fb;
        }
        const double* const to = t + o * stride;
#pragma GCC unroll 8
        for (std::size_t g = 0; g < G; ++g) {
            V term;
            std::memcpy(&term, to + g * w, sizeof term);
            add_product(a[g], factor_a, term);
            add_product(b[g], factor_b, term);
        }
    }
#pragma GCC unroll 8
    for (std::size_t g = 0; g < G; ++g) {
        std::memcpy(row_a + g * w, &a[g], sizeof(V));
        std::memcpy(row_b + g * w, &b[g], sizeof(V));
    }
}

template <class V>
[[gnu::always_inline]] inline void add_row_pair(double* __restrict row_a, double* __restrict row_b,
                                                const double* __restrict t, std::size_t stride,
                                                const double* __restrict f, std::size_t count,
                                                std::size_t elements) {
    constexpr std::size_t w = sizeof(V) / sizeof(double);
    const std::size_t vectors = elements / w;
    std::size_t v = 0;
    for (; v + 4 <= vectors; v += 4)
        add_products_pair<V, 4>(row_a + v * w, row_b + v * w, t + v * w, stride, f, count);
    double* const ra = row_a + v * w;
    double* const rb = row_b + v * w;
    const double* const tv = t + v * w;
    switch (vectors - v) {
    case 3:
        add_products_pair<V, 3>(ra, rb, tv, stride, f, count);
        break;
    case 2:
        add_products_pair<V, 2>(ra, rb, tv, stride, f, count);
        break;
    case 1:
        add_products_pair<V, 1>(ra, rb, tv, stride, f, count);
        break;
    default:
        break;
    }
}

constexpr std::size_t block_size = observation_block;

// The observations of a block side by side, multiplied lane by lane; the
// loops become whatever vectors the kernel's target has.
struct block_lane {
    std::array<double, block_size> v;
    [[gnu::always_inline]] friend block_lane operator*(const block_lane& a, const block_lane& b) {
        block_lane r;
        for (std::size_t o = 0; o < block_size; ++o) r.v[o] = a.v[o] * b.v[o];
        return r;
    }
};

// Term values of a whole block, the products fill_terms forms, each step
// done for every observation of the block at once. Row o of t gets
// observation o.
template <std::size_t Vars>
[[gnu::always_inline]] inline void fill_block(const std::array<double, 4>* X, int No, double* t,
                                              std::size_t stride) {
    std::array<std::array<block_lane, max_order + 1>, Vars> P;
    const auto top = static_cast<std::size_t>(No);
    for (std::size_t v = 0; v < Vars; ++v) {
        block_lane x;
        for (std::size_t o = 0; o < block_size; ++o) x.v[o] = X[o][v];
        P[v][0].v.fill(1.0);
        // The running product powi forms.
        for (std::size_t e = 1; e <= top; ++e) P[v][e] = x * P[v][e - 1];
    }
    walk_terms<Vars>(
        No, [&](std::size_t e) { return P[0][e]; },
        [&](const block_lane& prefix, std::size_t v, std::size_t e) { return prefix * P[v][e]; },
        [&](std::size_t n, const block_lane& value) {
            for (std::size_t o = 0; o < block_size; ++o) t[o * stride + n] = value.v[o];
        });
}

[[gnu::always_inline]] inline void fill_block_any(const std::array<double, 4>* X, int Nc, int No,
                                                  double* t, std::size_t stride) {
    switch (Nc) {
    case 2:
        fill_block<1>(X, No, t, stride);
        break;
    case 3:
        fill_block<2>(X, No, t, stride);
        break;
    case 4:
        fill_block<3>(X, No, t, stride);
        break;
    default:
        fill_block<4>(X, No, t, stride);
        break;
    }
}

// The share's vectors in one loop over the observations (see fused_vectors):
// A vectors of rows, then R of the right-hand side, all in registers.
template <class V, std::size_t A, std::size_t R>
[[gnu::always_inline]] inline void add_fused(const block_view& b, const fused_vectors& f) {
    constexpr std::size_t w = sizeof(V) / sizeof(double);
    std::array<V, A + R> acc;
    double* const rhs = b.sums + b.row_at[b.terms];
#pragma GCC unroll 12
    for (std::size_t g = 0; g < A; ++g) std::memcpy(&acc[g], b.sums + f.sum[g], sizeof(V));
#pragma GCC unroll 12
    for (std::size_t r = 0; r < R; ++r) std::memcpy(&acc[A + r], rhs + r * w, sizeof(V));
    for (std::size_t o = 0; o < b.count; ++o) {
        const double* const to = b.t + o * b.stride;
#pragma GCC unroll 12
        for (std::size_t g = 0; g < A; ++g) {
            const double fo = to[f.factor[g]];
            V factor;
#pragma GCC unroll 4
            for (std::size_t i = 0; i < w; ++i) factor[i] = fo;
            V term;
            std::memcpy(&term, to + f.term[g], sizeof term);
            add_product(acc[g], factor, term);
        }
        if constexpr (R > 0) {
            const double y = b.Y[o];
            V factor;
#pragma GCC unroll 4
            for (std::size_t i = 0; i < w; ++i) factor[i] = y;
#pragma GCC unroll 12
            for (std::size_t r = 0; r < R; ++r) {
                V term;
                std::memcpy(&term, to + r * w, sizeof term);
                add_product(acc[A + r], factor, term);
            }
        }
    }
#pragma GCC unroll 12
    for (std::size_t g = 0; g < A; ++g) std::memcpy(b.sums + f.sum[g], &acc[g], sizeof(V));
#pragma GCC unroll 12
    for (std::size_t r = 0; r < R; ++r) std::memcpy(rhs + r * w, &acc[A + r], sizeof(V));
}

template <class V, std::size_t R, std::size_t... A>
[[gnu::always_inline]] inline void add_fused_any(std::size_t rows, const block_view& b,
                                                 const fused_vectors& f,
                                                 std::index_sequence<A...>) {
    static_cast<void>(((rows == A ? (add_fused<V, A, R>(b, f), true) : false) || ...));
}

// The share in one loop, as its accumulator planned it.
template <class V>
[[gnu::always_inline]] inline void add_rows_fused(const block_view& b, const fused_vectors& f) {
    constexpr std::size_t w = sizeof(V) / sizeof(double);
    constexpr std::size_t most = fused_vectors::most;
    // The right-hand side spans at most three vectors of four.
    switch (f.rhs_vectors) {
    case 0:
        add_fused_any<V, 0>(f.rows, b, f, std::make_index_sequence<most + 1>{});
        break;
    case lanes / w:
        add_fused_any<V, lanes / w>(f.rows, b, f, std::make_index_sequence<most - lanes / w + 1>{});
        break;
    case 2 * lanes / w:
        add_fused_any<V, 2 * lanes / w>(f.rows, b, f,
                                        std::make_index_sequence<most - 2 * lanes / w + 1>{});
        break;
    default:
        add_fused_any<V, 3 * lanes / w>(f.rows, b, f,
                                        std::make_index_sequence<most - 3 * lanes / w + 1>{});
        break;
    }
}

// Not inlined into the two entry points that add rows: its many shapes
// would otherwise be made twice, and the pages a run maps with them.
ZANFO_KERNEL_TARGET void add_fused_entry(const block_view& b);

template <class V> [[gnu::always_inline]] inline void add_rows(const block_view& b) {
    if (b.fused != nullptr && b.fused->used()) {
        add_fused_entry(b);
        return;
    }
    // Rows p and p + 1 are padded to the same length when p is even.
    std::size_t p = b.first;
    if (p % 2 == 1 && p < b.last) {
        add_row<V>(b.sums + b.row_at[p], b.t, b.stride, b.t + p, b.stride, b.count,
                   (p / lanes + 1) * lanes);
        ++p;
    }
    for (; p + 2 <= b.last; p += 2)
        add_row_pair<V>(b.sums + b.row_at[p], b.sums + b.row_at[p + 1], b.t, b.stride, b.t + p,
                        b.count, (p / lanes + 1) * lanes);
    if (p < b.last)
        add_row<V>(b.sums + b.row_at[p], b.t, b.stride, b.t + p, b.stride, b.count,
                   (p / lanes + 1) * lanes);
    if (b.rhs) add_row<V>(b.sums + b.row_at[b.terms], b.t, b.stride, b.Y, 1, b.count, b.stride);
}

// The block's term values made into t (b's rows), then its products.
template <class V>
[[gnu::always_inline]] inline void
add_block_rows(const block_view& b, const std::array<double, 4>* X, int Nc, int No, double* t) {
    fill_block_any(X, Nc, No, t, b.stride);
    add_rows<V>(b);
}

ZANFO_KERNEL_TARGET void add_block_entry(const block_view& b, const std::array<double, 4>* X,
                                         int Nc, int No, double* t) {
    add_block_rows<kernel_vector>(b, X, Nc, No, t);
}
ZANFO_KERNEL_TARGET void add_rows_entry(const block_view& b) { add_rows<kernel_vector>(b); }
ZANFO_KERNEL_TARGET void add_fused_entry(const block_view& b) {
    add_rows_fused<kernel_vector>(b, *b.fused);
}
ZANFO_KERNEL_TARGET void fill_rows_entry(const std::array<double, 4>* X, int Nc, int No, double* t,
                                         std::size_t stride) {
    fill_block_any(X, Nc, No, t, stride);
}

constexpr block_kernels generic_kernels{&add_block_entry, &add_rows_entry, &fill_rows_entry,
                                        ZANFO_KERNEL_DOUBLES};

} // namespace
} // namespace zanfo
