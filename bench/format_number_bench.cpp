/*
 * Times number formatting on two kinds of input, and once more with exponent compaction added. The
 * inputs are seeded arrays of 65536 values made before timing starts, and the loops cycle through
 * them, writing into one reused buffer.
 */
#include "base/compact_exponents.hpp"
#include "base/format_number.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Full-precision values over many scales, like fitted values and residuals.
std::vector<double> typical_values() {
    std::mt19937_64 rng(12345);
    std::normal_distribution<double> scale(0.0, 6.0);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::vector<double> values(1 << 16);
    for (double& v : values) {
        // Rounding the scale gives a whole power of ten: a scale of 2.6 becomes 3, so a mantissa
        // of -4.2 yields about -4200.
        v = mantissa(rng) * std::pow(10.0, std::round(scale(rng)));
    }
    return values;
}

// Short decimals, as read from data files; many have a seventh digit of 5.
std::vector<double> short_decimals() {
    std::mt19937_64 rng(54321);
    std::uniform_int_distribution<int> thousandths(-999999, 999999);
    std::vector<double> values(1 << 16);
    for (double& v : values) {
        // For example -123456 becomes the double nearest to -123.456.
        v = thousandths(rng) / 1000.0;
    }
    return values;
}

void run(benchmark::State& state, const std::vector<double>& values) {
    char out[zanfo::number_text_size];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zanfo::format_number(values[i], out));
        benchmark::ClobberMemory();
        // The mask needs a power-of-two element count, which both generators supply.
        i = (i + 1) & (values.size() - 1);
    }
}

void BM_FormatTypical(benchmark::State& state) { run(state, typical_values()); }
void BM_FormatShortDecimals(benchmark::State& state) { run(state, short_decimals()); }

// Uses the same values as BM_FormatTypical, so the gap between the two times is roughly the cost
// of compaction.
void BM_FormatAndCompact(benchmark::State& state) {
    const std::vector<double> values = typical_values();
    char out[zanfo::number_text_size];
    std::size_t i = 0;
    for (auto _ : state) {
        zanfo::format_number(values[i], out);
        zanfo::compact_exponents(out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        i = (i + 1) & (values.size() - 1);
    }
}

} // namespace

BENCHMARK(BM_FormatTypical);
BENCHMARK(BM_FormatShortDecimals);
BENCHMARK(BM_FormatAndCompact);
