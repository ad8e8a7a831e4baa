#pragma once
// The normal equations, gathered observation by observation: what the passes
// call. How the sums are laid out and which kernels take them stays inside.
#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "fit/schedule.hpp"

namespace zanfo {

// Only the lower triangle (q <= p) is cleared and accumulated; the upper one
// is filled by complete_normals.
void clear_normals(std::span<double> normal_matrix, std::span<double> normal_rhs, int terms);

// For each observation in turn, for each row p of its term values t:
// rhs[p] = t_p*Y + rhs[p], then (p,q) = t_p*t_q + (p,q) for q <= p, two
// roundings each, bit for bit. The observations are taken in blocks: each
// element of the sums is loaded once per block and then takes the block's
// products one observation after the other, in file order. The sums run in
// the accumulator's own storage; flush() adds a partial block and writes
// the share's rows of the lower triangle (and the right-hand side, where it
// has it) back, continuing from what they held when the accumulator was
// made.
// On a cache line of its own: the accumulators of threads that run at once
// sit side by side, and each writes its block's observations.
class alignas(64) normal_accumulator {
  public:
    // The machine's widest kernel where it has one; tests pick each. AVX2
    // asked for where the machine or the build has none is the plain kernel.
    enum class kernel { automatic, plain, avx2 };

    normal_accumulator(std::span<double> normal_matrix, std::span<double> normal_rhs, int Nc,
                       int No, kernel k = kernel::automatic, row_share share = {});
    normal_accumulator(normal_accumulator&&) noexcept;
    ~normal_accumulator();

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
    static constexpr std::size_t block = observation_block;
    struct sums_store;
    void add_block();

    std::unique_ptr<sums_store> store_;
    std::array<double, block> Y_{};
    // The block's observations; cells past the block's count keep older
    // values, whose terms are made and never used.
    std::array<std::array<double, 4>, block> X_{};
    std::size_t count_ = 0;
};

// Copies the lower triangle onto the upper one.
void complete_normals(std::span<double> normal_matrix, int terms);

} // namespace zanfo
