#pragma once
#include <array>
#include <cstddef>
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
// bit, gathered over blocks of observations: each element of the matrix is
// loaded once per block and then takes the block's products one observation
// after the other, in file order. flush() adds a partial block; the sums are
// complete only after it.
class normal_accumulator {
  public:
    static constexpr std::size_t block = 8;

    // The machine's widest kernel where it has one; tests pick each.
    enum class kernel { automatic, plain, avx2 };
    static bool has_avx2();

    normal_accumulator(std::span<double> normal_matrix, std::span<double> normal_rhs, int Nc,
                       int No, kernel k = kernel::automatic);

    void add(double Y, const std::array<double, 4>& X) {
        fill_block_terms(X);
        Y_[count_] = Y;
        if (++count_ == block) flush();
    }
    void flush();

  private:
    void fill_block_terms(const std::array<double, 4>& X);

    std::span<double> matrix_;
    std::span<double> rhs_;
    int Nc_;
    int No_;
    std::size_t terms_;
    bool avx2_;
    std::vector<double> t_; // block rows of term values, one row per observation
    std::array<double, block> Y_{};
    std::size_t count_ = 0;
};

// Copies the lower triangle onto the upper one.
void complete_normals(std::span<double> normal_matrix, int terms);

} // namespace zanfo
