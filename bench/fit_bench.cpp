/*
 * Times the per-observation steps of a least-squares fit and the dense solve that ends it, each as
 * a Google Benchmark case. The three fit benchmarks draw from one shared, seeded pool of
 * observations, taking the next one on each iteration, so their figures for the same Nc and No can
 * be set against each other. The two solve benchmarks build equal systems and differ only in the
 * call to the solver. Setup stays ahead of the timed loops, so allocation and random numbers don't
 * enter the results.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <random>
#include <vector>

#include "fit/basis.hpp"
#include "fit/gauss_solve.hpp"
#include "fit/normal_equations.hpp"
#include "fit/term_layout.hpp"
#include "support/normal_reference.hpp"

namespace {

using zanfo::term_count;

constexpr std::size_t observation_pool = 1024; // a power of two, cycled through

struct observations {
    std::vector<std::array<double, 4>> X;
    std::vector<double> Y;

    observations() : X(observation_pool), Y(observation_pool) {
        // The fixed seed gives every run the same observations, so timings from two builds compare
        // like with like.
        std::mt19937_64 rng(42);
        // Near 1, so order-89 powers neither overflow nor go subnormal.
        std::uniform_real_distribution<double> u(0.9, 1.1);
        for (std::size_t i = 0; i < observation_pool; ++i) {
            X[i] = {u(rng), u(rng), u(rng), u(rng)};
            Y[i] = u(rng);
        }
    }
};

// The pool is built on the first call and shared afterwards. Callers take the reference before
// their timed loop, which keeps that one-time cost out of the measurement.
const observations& pool() {
    static const observations o;
    return o;
}

// One observation per iteration, the tests' reference: term values plus the
// lower-triangle update, the baseline of the block kernels.
void BM_accumulate(benchmark::State& state) {
    const int Nc = static_cast<int>(state.range(0));
    const int No = static_cast<int>(state.range(1));
    const int terms = static_cast<int>(zanfo::count_terms(Nc, No));
    const auto n = static_cast<std::size_t>(terms);
    std::vector<double> coef(n), M(n * n), rhs(n);
    // Cleared once, not per iteration: the sums keep growing through the whole run, as they do
    // over a data file.
    zanfo::clear_normals(M, rhs, terms);
    const auto& o = pool();
    std::size_t i = 0;
    for (auto _ : state) {
        zanfo::test::add_reference_normals(o.Y[i], o.X[i], coef, M, rhs, Nc, No);
        // The mask wraps the index without a division: 1023 + 1 = 1024, and 1024 & 1023 = 0. It
        // works only while observation_pool is a power of two.
        i = (i + 1) & (observation_pool - 1);
    }
    benchmark::DoNotOptimize(M.data());
    benchmark::DoNotOptimize(rhs.data());
    // One iteration handles one observation, so the reported items per second are observations per
    // second.
    state.SetItemsProcessed(state.iterations());
    state.counters["terms"] = terms;
}
BENCHMARK(BM_accumulate)
    ->ArgNames({"Nc", "No"})
    ->Args({2, 9})
    ->Args({5, 3})
    ->Args({5, 4})
    ->Args({2, 89});

// The term values alone, to tell their share of BM_accumulate.
void BM_fill_terms(benchmark::State& state) {
    const int Nc = static_cast<int>(state.range(0));
    const int No = static_cast<int>(state.range(1));
    const int terms = static_cast<int>(zanfo::count_terms(Nc, No));
    std::vector<double> t(static_cast<std::size_t>(terms));
    const auto& o = pool();
    std::size_t i = 0;
    for (auto _ : state) {
        zanfo::fill_terms(o.X[i], t, Nc, No);
        benchmark::DoNotOptimize(t.data());
        // Each iteration overwrites t, so without this barrier the compiler could drop the stores
        // as dead.
        benchmark::ClobberMemory();
        i = (i + 1) & (observation_pool - 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["terms"] = terms;
}
BENCHMARK(BM_fill_terms)
    ->ArgNames({"Nc", "No"})
    ->Args({2, 9})
    ->Args({5, 3})
    ->Args({5, 4})
    ->Args({2, 89});

// The comparison pass evaluates the fit once per observation.
void BM_eval_fit(benchmark::State& state) {
    const int Nc = static_cast<int>(state.range(0));
    const int No = static_cast<int>(state.range(1));
    const int terms = static_cast<int>(zanfo::count_terms(Nc, No));
    const std::vector<double> c(static_cast<std::size_t>(terms), 0.5);
    const auto& o = pool();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zanfo::eval_fit(o.X[i], c, Nc, No));
        i = (i + 1) & (observation_pool - 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["terms"] = terms;
}
BENCHMARK(BM_eval_fit)
    ->ArgNames({"Nc", "No"})
    ->Args({2, 9})
    ->Args({5, 3})
    ->Args({5, 4})
    ->Args({2, 89});

// A seeded row-major n by n system with its right-hand side, kept unchanged as the master copy
// that the timed loops restore from.
struct dominant_system {
    std::vector<double> A;
    std::vector<double> b;

    explicit dominant_system(int n) {
        const auto N = static_cast<std::size_t>(n);
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        A.resize(N * N);
        b.resize(N);
        for (std::size_t r = 0; r < N; ++r) {
            for (std::size_t c = 0; c < N; ++c) {
                // Adding n makes the diagonal outweigh its row, which keeps the matrix well away
                // from singular. For n = 90 the diagonal is at least 89, while the 89 other
                // entries add up to at most 89 in absolute value.
                A[r * N + c] = u(rng) + (r == c ? n : 0.0);
            }
            b[r] = u(rng);
        }
    }
};

// Includes restoring A and b, which the solve destroys; BM_solve_copy_only
// gives the part to subtract.
void BM_gauss_solve(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const dominant_system s(n);
    std::vector<double> A(s.A.size()), b(s.b.size()), x(s.b.size());
    for (auto _ : state) {
        // The sizes already match, so these assignments copy into existing storage and allocate
        // nothing.
        A = s.A;
        b = s.b;
        benchmark::DoNotOptimize(zanfo::gauss_solve(A, b, x, n));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_gauss_solve)->Arg(90)->Unit(benchmark::kMicrosecond);

// Must repeat the copies of BM_gauss_solve exactly, at the same n, or the subtraction no longer
// isolates the solve.
void BM_solve_copy_only(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const dominant_system s(n);
    std::vector<double> A(s.A.size()), b(s.b.size());
    for (auto _ : state) {
        A = s.A;
        b = s.b;
        benchmark::DoNotOptimize(A.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_solve_copy_only)->Arg(90)->Unit(benchmark::kMicrosecond);

} // namespace
