#include "fit/normal_equations.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "fit/basis.hpp"
#include "fit/term_layout.hpp"

namespace zanfo {
namespace {

std::size_t to_size(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// The one add order of every element of the sums, in the reference and in
// both block kernels: the product of a factor and a term value, then its
// add to the element, two roundings (no fused multiply-add). V is a double
// or a vector of them, lane by lane.
template <class V>
[[gnu::always_inline]] inline void add_product(V& sum, const V& factor, const V& term) {
    sum = factor * term + sum;
}

// Row p of the lower triangle: each element keeps its own add sequence, so
// the compiler is free to vectorise across q without changing any bits. The
// term values (coef) and the matrix are separate buffers; saying so spares
// the loop a run-time overlap check.
inline void accumulate_row(double* __restrict row, const double* __restrict t, double tp,
                           std::size_t count) {
#pragma GCC unroll 4
    for (std::size_t q = 0; q < count; ++q) {
        add_product(row[q], tp, t[q]);
    }
}

constexpr std::size_t lanes = 4; // doubles in one AVX2 vector; rows are padded to these

// A lane is one double with one rounding per operation, whatever the width
// of the vector it sits in, so the two kernels give the same bits.
typedef double vector4 __attribute__((vector_size(4 * sizeof(double))));
typedef double vector2 __attribute__((vector_size(2 * sizeof(double))));

// Adds the products of count observations into G vectors of one row of the
// sums: row[q] = f[o] * t[o][q] + row[q] for o = 0, 1, ... in turn, as
// accumulate_normals does one observation at a time. The G accumulators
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

constexpr std::size_t block_size = normal_accumulator::block;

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

// Every row of the sums for one block: row p (padded to whole vectors) takes
// the term values p as its factors, the right-hand side the Y values.
struct block_view {
    double* sums;
    const std::size_t* row_at;
    std::size_t terms;
    const double* t; // count rows of term values
    std::size_t stride;
    const double* Y;
    std::size_t count;
    std::size_t first; // the rows of the share, first even
    std::size_t last;
    bool rhs;
    const fused_vectors* fused; // the share's vectors in one loop, where they fit
};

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

// Made once for each kernel with the others below, not inlined wherever
// rows are added: its many shapes would otherwise add their code, and the
// pages a run maps, twice.
void add_fused_plain(const block_view& b);
void add_fused_avx2(const block_view& b);

template <class V> [[gnu::always_inline]] inline void add_rows(const block_view& b) {
    if (b.fused != nullptr && b.fused->used()) {
        if constexpr (sizeof(V) == sizeof(vector4))
            add_fused_avx2(b);
        else
            add_fused_plain(b);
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

void add_block_plain(const block_view& b, const std::array<double, 4>* X, int Nc, int No,
                     double* t) {
    add_block_rows<vector2>(b, X, Nc, No, t);
}
void add_rows_plain(const block_view& b) { add_rows<vector2>(b); }
void add_fused_plain(const block_view& b) { add_rows_fused<vector2>(b, *b.fused); }
void fill_rows_plain(const std::array<double, 4>* X, int Nc, int No, double* t,
                     std::size_t stride) {
    fill_block_any(X, Nc, No, t, stride);
}

// The AVX2 kernel exists where the compiler can target it for one function;
// elsewhere (other machines, or ZANFO_NO_AVX2_KERNEL to try the portable
// path on x86) the plain kernel gives the same bits.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(ZANFO_NO_AVX2_KERNEL)
#define ZANFO_AVX2_KERNEL 1
__attribute__((target("avx2"))) void
add_block_avx2(const block_view& b, const std::array<double, 4>* X, int Nc, int No, double* t) {
    add_block_rows<vector4>(b, X, Nc, No, t);
}
__attribute__((target("avx2"))) void add_rows_avx2(const block_view& b) { add_rows<vector4>(b); }
__attribute__((target("avx2"))) void add_fused_avx2(const block_view& b) {
    add_rows_fused<vector4>(b, *b.fused);
}
__attribute__((target("avx2"))) void fill_rows_avx2(const std::array<double, 4>* X, int Nc, int No,
                                                    double* t, std::size_t stride) {
    fill_block_any(X, Nc, No, t, stride);
}
#else
#define ZANFO_AVX2_KERNEL 0
void add_block_avx2(const block_view& b, const std::array<double, 4>* X, int Nc, int No,
                    double* t) {
    add_block_plain(b, X, Nc, No, t);
}
void add_rows_avx2(const block_view& b) { add_rows_plain(b); }
void add_fused_avx2(const block_view& b) { add_fused_plain(b); }
void fill_rows_avx2(const std::array<double, 4>* X, int Nc, int No, double* t, std::size_t stride) {
    fill_rows_plain(X, Nc, No, t, stride);
}
#endif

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
        add_product(normal_rhs[p], tp, Y);
        accumulate_row(M + p * n, t, tp, p + 1);
    }
}

namespace {

// Where each vector of a share stands, for the kernel of width w, when the
// share fits the registers; nothing to use where it does not.
fused_vectors plan_fused(const row_share& share, const std::vector<std::size_t>& row_at,
                         std::size_t stride, std::size_t w) {
    fused_vectors f;
    f.rhs_vectors = share.rhs ? stride / w : 0;
    if (f.rhs_vectors > 3 * lanes / w) return fused_vectors{};
    for (std::size_t p = share.first; p < share.last; ++p) {
        const std::size_t vectors = (p / lanes + 1) * lanes / w;
        if (f.rows + vectors + f.rhs_vectors > fused_vectors::most) return fused_vectors{};
        for (std::size_t v = 0; v < vectors; ++v, ++f.rows) {
            f.sum[f.rows] = row_at[p] + v * w;
            f.factor[f.rows] = p;
            f.term[f.rows] = v * w;
        }
    }
    return f;
}

} // namespace

bool normal_accumulator::has_avx2() {
#if ZANFO_AVX2_KERNEL
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

std::vector<row_share> share_rows(int terms, unsigned parts) {
    const std::size_t n = to_size(terms);
    // Work in elements of the padded rows: the products of an observation.
    const auto row_work = [](std::size_t p) { return (p / lanes + 1) * lanes; };
    const std::size_t stride = (n + lanes - 1) / lanes * lanes;
    std::size_t total = stride;
    for (std::size_t p = 0; p < n; ++p) total += row_work(p);
    // The lanes take every piece in order, so a lane's time is the pass's:
    // a share of a few short rows, taken in one loop, is still worth its
    // lane. Below four vectors its own reading of the rows would cost more.
    constexpr std::size_t least_work = 16;
    const std::size_t count =
        std::clamp<std::size_t>(total / least_work, 1, std::max<std::size_t>(parts, 1));
    std::vector<row_share> shares;
    std::size_t first = 0;
    std::size_t done = stride; // the right-hand side goes with the first share
    for (std::size_t p = 0; p < n; p += 2) {
        done += row_work(p) + (p + 1 < n ? row_work(p + 1) : 0);
        const bool full = done * count >= total * (shares.size() + 1);
        if ((full && shares.size() + 1 < count) || p + 2 >= n) {
            shares.push_back({first, std::min(p + 2, n), shares.empty()});
            first = p + 2;
        }
    }
    if (shares.empty()) shares.push_back({0, n, true});
    return shares;
}

normal_accumulator::normal_accumulator(std::span<double> normal_matrix,
                                       std::span<double> normal_rhs, int Nc, int No, kernel k,
                                       row_share share)
    : matrix_(normal_matrix), rhs_(normal_rhs), Nc_(Nc), No_(No),
      terms_(normal_rhs.size()), share_{std::min(share.first, terms_), std::min(share.last, terms_),
                                        share.rhs},
      stride_((terms_ + lanes - 1) / lanes * lanes), avx2_(k != kernel::plain && has_avx2()),
      row_at_(terms_ + 1), t_(block * stride_, 0.0) {
    const std::size_t n = terms_;
    std::size_t at = 0;
    for (std::size_t p = 0; p < n; ++p) {
        row_at_[p] = at;
        at += (p / lanes + 1) * lanes;
    }
    row_at_[n] = at;
    sums_.assign(at + stride_, 0.0);
    fused_ = plan_fused(share_, row_at_, stride_, avx2_ ? 4 : 2);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t q = 0; q <= p; ++q) sums_[row_at_[p] + q] = matrix_[p * n + q];
        sums_[row_at_[n] + p] = rhs_[p];
    }
}

void normal_accumulator::add_block() {
    const block_view b{sums_.data(), row_at_.data(), terms_,      t_.data(),  stride_, Y_.data(),
                       count_,       share_.first,   share_.last, share_.rhs, &fused_};
    if (avx2_)
        add_block_avx2(b, X_.data(), Nc_, No_, t_.data());
    else
        add_block_plain(b, X_.data(), Nc_, No_, t_.data());
    count_ = 0;
}

void normal_accumulator::add(const term_rows& rows) {
    if (rows.rows_ == 0) return;
    if (count_ > 0) add_block();
    // Rows taken a few at a time: the sums of a row stay in registers over
    // all of them, and the rows stay in the nearest cache while every row
    // of the share uses them.
    constexpr std::size_t chunk = 32;
    // The rows were made on another core, and every lane reads them all:
    // fetched while the chunk before is taken, they wait in this core's
    // cache instead of holding its adds up. Only the part of a row that
    // the share reads: up to its last row, or all of it with the
    // right-hand side.
    const std::size_t read = share_.rhs || share_.last == 0
                                 ? stride_
                                 : std::min(stride_, ((share_.last - 1) / lanes + 1) * lanes);
    constexpr std::size_t line = 64 / sizeof(double);
    for (std::size_t o = 0; o < rows.rows_; o += chunk) {
        for (std::size_t r = o + chunk; r < std::min(rows.rows_, o + 2 * chunk); ++r) {
            const double* const row = rows.terms_.data() + r * stride_;
            for (std::size_t q = 0; q < read; q += line) __builtin_prefetch(row + q);
        }
        const block_view b{sums_.data(),
                           row_at_.data(),
                           terms_,
                           rows.terms_.data() + o * stride_,
                           stride_,
                           rows.Ys_.data() + o,
                           std::min(chunk, rows.rows_ - o),
                           share_.first,
                           share_.last,
                           share_.rhs,
                           &fused_};
        if (avx2_)
            add_rows_avx2(b);
        else
            add_rows_plain(b);
    }
}

term_rows::term_rows(int Nc, int No, std::size_t capacity)
    : Nc_(Nc), No_(No),
      stride_((static_cast<std::size_t>(count_terms(Nc, No)) + lanes - 1) / lanes * lanes),
      capacity_((capacity + block - 1) / block * block), staged_(block * stride_, 0.0) {}

void term_rows::make_block() {
    // The whole room is asked for at once and its pages are touched only as
    // rows come: a short run takes little memory, and no row is moved.
    if (terms_.capacity() == 0) {
        terms_.reserve(capacity_ * stride_);
        Ys_.reserve(capacity_);
    }
    if ((rows_ + block) * stride_ > terms_.size()) {
        terms_.resize((rows_ + block) * stride_);
        Ys_.resize(rows_ + block);
    }
    // Made where they stay in the nearest cache, then moved in one sweep:
    // the rows are far apart in memory for the eight stores of each term.
    if (normal_accumulator::has_avx2())
        fill_rows_avx2(X_.data(), Nc_, No_, staged_.data(), stride_);
    else
        fill_rows_plain(X_.data(), Nc_, No_, staged_.data(), stride_);
    std::copy_n(staged_.begin(), block * stride_,
                terms_.begin() + static_cast<std::ptrdiff_t>(rows_ * stride_));
    std::copy_n(Y_.begin(), count_, Ys_.begin() + static_cast<std::ptrdiff_t>(rows_));
    rows_ += count_;
    count_ = 0;
}

void normal_accumulator::flush() {
    if (count_ > 0) add_block();
    const std::size_t n = terms_;
    for (std::size_t p = share_.first; p < share_.last; ++p)
        for (std::size_t q = 0; q <= p; ++q) matrix_[p * n + q] = sums_[row_at_[p] + q];
    if (share_.rhs)
        for (std::size_t p = 0; p < n; ++p) rhs_[p] = sums_[row_at_[n] + p];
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
