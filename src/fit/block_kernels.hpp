#pragma once
// The block kernels of the sums, seen from the accumulator and the term
// rows: one table of operations for each instruction set, the same code made
// for each (block_kernels_generic.hpp), and the machine's chosen once. Only
// the files of the sums and their tests include it.
#include <array>
#include <cstddef>

namespace zanfo {

// Doubles in the widest vector; the rows of the sums and of the term values
// are padded to whole ones, whichever kernel takes them.
constexpr std::size_t lanes = 4;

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

// A call per block, never per observation. Every table gives the same bits:
// a lane is one double with one rounding per operation, whatever the width
// of the vector it sits in.
struct block_kernels {
    // The block's term values made into t (b's rows), then its products.
    void (*add_block)(const block_view& b, const std::array<double, 4>* X, int Nc, int No,
                      double* t);
    // The products of rows made before.
    void (*add_rows)(const block_view& b);
    // A block's term values alone, rows of stride.
    void (*fill_rows)(const std::array<double, 4>* X, int Nc, int No, double* t,
                      std::size_t stride);
    std::size_t width; // doubles in one of its vectors
};

const block_kernels& plain_kernels();
// Null where the machine or the build has none.
const block_kernels* avx2_kernels();
// The machine's widest, chosen at the first call.
const block_kernels& machine_kernels();

} // namespace zanfo
