#pragma once
#include <array>
#include <cstddef>
#include <new>
#include <span>
#include <vector>

namespace zanfo {

// Only the lower triangle (q <= p) is cleared and accumulated; the upper one
// is filled by complete_normals.
void clear_normals(std::span<double> normal_matrix, std::span<double> normal_rhs, int terms);

// Adds one observation: fill_terms into coef, then for each row p,
// rhs[p] = t_p*Y + rhs[p] followed by (p,q) = t_p*t_q + (p,q) for q <= p.
void accumulate_normals(double Y, const std::array<double, 4>& X, std::span<double> coef,
                        std::span<double> normal_matrix, std::span<double> normal_rhs, int Nc,
                        int No);

// The same sums as accumulate_normals called once per observation, bit for
// bit, gathered over blocks of observations: each element of the sums is
// loaded once per block and then takes the block's products one observation
// after the other, in file order. The sums run in the accumulator's own
// storage, rows padded to whole vectors; flush() adds a partial block and
// writes the lower triangle and the right-hand side back, continuing from
// what they held when the accumulator was made.
// A part of the sums that one thread can gather on its own: rows first to
// last - 1 of the lower triangle, and the right-hand side or not. Each
// element still takes the observations one after the other, so parts that
// cover every row and the right-hand side once give the bits of the whole.
struct row_share {
    std::size_t first = 0;
    std::size_t last = static_cast<std::size_t>(-1); // up to the last row
    bool rhs = true;
};

// At most parts shares of about the same number of products for the rows of
// terms, none so small that reading the term values would cost more than its
// products; the first has the right-hand side.
std::vector<row_share> share_rows(int terms, unsigned parts);

// Buffers that start on a cache line: the kernels load whole vectors from
// rows padded to whole vectors, and a load that straddles two lines costs
// more, so where the heap happened to put a buffer would decide the speed.
template <class T> struct cache_line_allocator {
    using value_type = T;
    static constexpr std::align_val_t alignment{64};
    cache_line_allocator() = default;
    template <class U> explicit cache_line_allocator(const cache_line_allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, alignment); }
    bool operator==(const cache_line_allocator&) const = default;
};
using line_aligned_doubles = std::vector<double, cache_line_allocator<double>>;

class normal_accumulator;

// The term values of a run of observations, one padded row each beside its
// Y, made where the observations are read: the threads that share the sums
// then only multiply and add, and the values are made once, not once for
// each share. They are made a block at a time, as the accumulator makes its
// own. At most capacity rows (rounded up to whole blocks, none for 0),
// whose room is taken as the rows come, so a short run takes little memory.
class term_rows {
  public:
    term_rows(int Nc, int No, std::size_t capacity);

    void clear() {
        rows_ = 0;
        count_ = 0;
    }
    [[nodiscard]] bool full() const { return rows_ + count_ >= capacity_; }
    [[nodiscard]] std::size_t size() const { return rows_ + count_; }

    template <std::size_t Vars> void add(double Y, const std::array<double, Vars>& X) {
        static_assert(Vars >= 1 && Vars <= 4);
        for (std::size_t v = 0; v < Vars; ++v) X_[count_][v] = X[v];
        Y_[count_] = Y;
        if (++count_ == block) make_block();
    }
    // Makes the terms of a partial last block, before the rows are taken.
    void close() {
        if (count_ > 0) make_block();
    }

  private:
    friend class normal_accumulator;
    static constexpr std::size_t block = 8;
    void make_block();

    int Nc_;
    int No_;
    std::size_t stride_;
    std::size_t capacity_;
    std::size_t rows_ = 0;       // rows made
    line_aligned_doubles terms_; // rows of stride_ values, zero padded
    line_aligned_doubles Ys_;
    line_aligned_doubles staged_; // a block's rows as they are made
    std::array<double, block> Y_{};
    std::array<std::array<double, 4>, block> X_{};
    std::size_t count_ = 0; // observations waiting for their block
};

// A share of few, short rows: each loop over the observations row by row
// would hold only a few sums, each waiting on its own previous add, so it
// would run at the latency of one add per observation, once for every row.
// Where the share's vectors fit the registers, one loop takes them all at
// once, each with its own add sequence, so the bits stay the same. Planned
// once for the share: where each vector's sums start, the term value that
// multiplies it and where its term values start in a row.
struct fused_vectors {
    static constexpr std::size_t most = 8;
    std::size_t rows = 0;        // vectors of the rows, then
    std::size_t rhs_vectors = 0; // those of the right-hand side; none where unplanned
    [[nodiscard]] bool used() const { return rows + rhs_vectors > 0; }
    std::array<std::size_t, most> sum{};
    std::array<std::size_t, most> factor{};
    std::array<std::size_t, most> term{};
};

// On a cache line of its own: the accumulators of threads that run at once
// sit side by side, and each writes its block's observations.
class alignas(64) normal_accumulator {
  public:
    static constexpr std::size_t block = 8;

    // The machine's widest kernel where it has one; tests pick each. AVX2
    // asked for where the machine or the build has none is the plain kernel.
    enum class kernel { automatic, plain, avx2 };
    static bool has_avx2();

    normal_accumulator(std::span<double> normal_matrix, std::span<double> normal_rhs, int Nc,
                       int No, kernel k = kernel::automatic, row_share share = {});

    // X1 to X<Vars> of an observation; the cells past them enter no term.
    template <std::size_t Vars> void add(double Y, const std::array<double, Vars>& X) {
        static_assert(Vars >= 1 && Vars <= 4);
        for (std::size_t v = 0; v < Vars; ++v)
            X_[count_][v] = X[v]; // the block's terms are made together
        Y_[count_] = Y;
        if (++count_ == block) add_block();
    }
    // Rows made by term_rows (closed), after the observations added so far.
    void add(const term_rows& rows);
    void flush();

  private:
    void add_block();

    std::span<double> matrix_;
    std::span<double> rhs_;
    int Nc_;
    int No_;
    std::size_t terms_;
    row_share share_;    // first and last within the terms
    std::size_t stride_; // terms rounded up to whole vectors
    bool avx2_;
    line_aligned_doubles sums_;       // padded rows of the lower triangle, then the rhs
    std::vector<std::size_t> row_at_; // where each row starts in sums_
    fused_vectors fused_;
    line_aligned_doubles t_; // block rows of term values, zero padded
    std::array<double, block> Y_{};
    // The block's observations; cells past the block's count keep older
    // values, whose terms are made and never used.
    std::array<std::array<double, 4>, block> X_{};
    std::size_t count_ = 0;
};

// Copies the lower triangle onto the upper one.
void complete_normals(std::span<double> normal_matrix, int terms);

} // namespace zanfo
