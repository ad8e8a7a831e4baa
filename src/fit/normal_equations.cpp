#include "fit/normal_equations.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "fit/block_kernels.hpp"

namespace zanfo {
namespace {

std::size_t to_size(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

const block_kernels& kernels_for(normal_accumulator::kernel k) {
    switch (k) {
    case normal_accumulator::kernel::plain:
        return plain_kernels();
    case normal_accumulator::kernel::avx2:
        return avx2_kernels() != nullptr ? *avx2_kernels() : plain_kernels();
    default:
        return machine_kernels();
    }
}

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

void clear_normals(std::span<double> normal_matrix, std::span<double> normal_rhs, int terms) {
    const std::size_t n = to_size(terms);
    for (std::size_t p = 0; p < n; ++p) {
        normal_rhs[p] = 0.0;
        for (std::size_t q = 0; q <= p; ++q) {
            normal_matrix[p * n + q] = 0.0;
        }
    }
}

struct normal_accumulator::sums_store {
    std::span<double> matrix;
    std::span<double> rhs;
    int Nc;
    int No;
    std::size_t terms;
    row_share share;    // first and last within the terms
    std::size_t stride; // terms rounded up to whole vectors
    const block_kernels* kernels;
    line_aligned_doubles sums;       // padded rows of the lower triangle, then the rhs
    std::vector<std::size_t> row_at; // where each row starts in sums
    fused_vectors fused;
    line_aligned_doubles t; // block rows of term values, zero padded

    [[nodiscard]] block_view view(const double* rows, const double* Y, std::size_t count) {
        return {sums.data(), row_at.data(), terms,      rows,      stride, Y,
                count,       share.first,   share.last, share.rhs, &fused};
    }
};

normal_accumulator::normal_accumulator(std::span<double> normal_matrix,
                                       std::span<double> normal_rhs, int Nc, int No, kernel k,
                                       row_share share)
    : store_(std::make_unique<sums_store>()) {
    sums_store& s = *store_;
    const std::size_t n = normal_rhs.size();
    s.matrix = normal_matrix;
    s.rhs = normal_rhs;
    s.Nc = Nc;
    s.No = No;
    s.terms = n;
    s.share = {std::min(share.first, n), std::min(share.last, n), share.rhs};
    s.stride = (n + lanes - 1) / lanes * lanes;
    s.kernels = &kernels_for(k);
    s.row_at.resize(n + 1);
    s.t.assign(block * s.stride, 0.0);
    std::size_t at = 0;
    for (std::size_t p = 0; p < n; ++p) {
        s.row_at[p] = at;
        at += (p / lanes + 1) * lanes;
    }
    s.row_at[n] = at;
    s.sums.assign(at + s.stride, 0.0);
    s.fused = plan_fused(s.share, s.row_at, s.stride, s.kernels->width);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t q = 0; q <= p; ++q) s.sums[s.row_at[p] + q] = s.matrix[p * n + q];
        s.sums[s.row_at[n] + p] = s.rhs[p];
    }
}

normal_accumulator::normal_accumulator(normal_accumulator&&) noexcept = default;
normal_accumulator::~normal_accumulator() = default;

void normal_accumulator::add_block() {
    sums_store& s = *store_;
    s.kernels->add_block(s.view(s.t.data(), Y_.data(), count_), X_.data(), s.Nc, s.No, s.t.data());
    count_ = 0;
}

void normal_accumulator::add(const term_rows& rows) {
    if (rows.rows_ == 0) return;
    if (count_ > 0) add_block();
    sums_store& s = *store_;
    // Rows taken a few at a time: the sums of a row stay in registers over
    // all of them, and the rows stay in the nearest cache while every row
    // of the share uses them.
    constexpr std::size_t chunk = 32;
    // The rows were made on another core, and every lane reads them all:
    // fetched while the chunk before is taken, they wait in this core's
    // cache instead of holding its adds up. Only the part of a row that
    // the share reads: up to its last row, or all of it with the
    // right-hand side.
    const std::size_t read = s.share.rhs || s.share.last == 0
                                 ? s.stride
                                 : std::min(s.stride, ((s.share.last - 1) / lanes + 1) * lanes);
    constexpr std::size_t line = 64 / sizeof(double);
    for (std::size_t o = 0; o < rows.rows_; o += chunk) {
        for (std::size_t r = o + chunk; r < std::min(rows.rows_, o + 2 * chunk); ++r) {
            const double* const row = rows.terms_.data() + r * s.stride;
            for (std::size_t q = 0; q < read; q += line) __builtin_prefetch(row + q);
        }
        s.kernels->add_rows(s.view(rows.terms_.data() + o * s.stride, rows.Ys_.data() + o,
                                   std::min(chunk, rows.rows_ - o)));
    }
}

void normal_accumulator::flush() {
    if (count_ > 0) add_block();
    const sums_store& s = *store_;
    const std::size_t n = s.terms;
    for (std::size_t p = s.share.first; p < s.share.last; ++p)
        for (std::size_t q = 0; q <= p; ++q) s.matrix[p * n + q] = s.sums[s.row_at[p] + q];
    if (s.share.rhs)
        for (std::size_t p = 0; p < n; ++p) s.rhs[p] = s.sums[s.row_at[n] + p];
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
