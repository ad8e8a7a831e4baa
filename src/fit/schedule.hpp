#pragma once
// How the passes share their work: the pieces a source is cut into, the
// threads and pieces in flight, the room for term values a piece holds, the
// shares of the sums' rows the threads gather, and the term values made
// once where a piece is read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "base/progress.hpp"

namespace zanfo {

// Large enough that a piece costs little to schedule, small enough that the
// pieces in flight stay a few megabytes.
constexpr std::size_t default_piece_size = std::size_t{1} << 18;

// Rows of point arrays a thread takes at once: about the values of a piece
// of a file.
constexpr std::size_t default_piece_rows = std::size_t{1} << 13;

// How the passes read the data file: the threads they may use, and the
// size of a piece. The results and every message are the same.
struct pass_options {
    unsigned threads = 1;
    std::size_t piece_size = default_piece_size;
    std::size_t piece_rows = default_piece_rows; // of point arrays
    progress_observer* observer = nullptr;       // told of each piece taken; may stop the run
};

// The most pieces in flight: each holds a piece's lines as numbers (and in
// the second pass as text), a few megabytes at the most, so that memory
// stays bounded however many threads are asked for.
constexpr std::size_t most_slots = 18;

// How many threads and slots a pass over a file of file_size bytes uses:
// never more workers than the file has pieces, and none beside the calling
// thread for a file of one piece; a piece in flight for every thread and
// two more, so that a slow one does not hold every thread up; no more
// threads than the address space left has room for (threads_with_room).
struct pass_plan {
    unsigned threads = 1;
    std::size_t slots = 1;
    friend bool operator==(const pass_plan&, const pass_plan&) = default;
};
pass_plan plan_for(const pass_options& options, std::int64_t file_size);

// On several threads the term values of a piece are made once, as it is
// read, and every lane takes them: the lanes take every piece in order, so
// whatever they do not have to do themselves shortens the pass, even with
// one lane. One thread makes them from the values itself, as it adds them.
// The room holds them at lines of about eight characters a number, and at
// every row of point arrays: the first pass's pieces are made smaller where
// many terms would overflow it.
std::size_t term_capacity(int terms, unsigned threads);
pass_options first_pass_options(const pass_options& options, std::size_t capacity, int Nc);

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

// Observations whose term values are made together, a step for all of them
// at once, and whose products each element of the sums takes in turn.
constexpr std::size_t observation_block = 8;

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

struct block_kernels;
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
    static constexpr std::size_t block = observation_block;
    void make_block();

    int Nc_;
    int No_;
    const block_kernels* kernels_;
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

} // namespace zanfo
