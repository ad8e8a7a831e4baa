// One benchmark per stage of a run, on data shaped like the benchmark files
// (X "%.6f" in [-3, 3], Y "%.6g"): reading lines, the data-line scan per
// number, term values plus accumulation per observation at 10, 35, 70 and 90
// terms for each kernel, the "%G" text per number, and writing ZANFO.OUT
// lines.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/finish.hpp"
#include "base/format_number.hpp"
#include "base/result_file.hpp"
#include "fit/basis.hpp"
#include "fit/block_kernels.hpp"
#include "fit/normal_equations.hpp"
#include "fit/schedule.hpp"
#include "fit/term_layout.hpp"
#include "input/data_file.hpp"
#include "input/line_reader.hpp"
#include "input/scan_number.hpp"

namespace {

constexpr std::size_t line_pool = 1 << 16; // a power of two, cycled through

// Lines of Nc 3 data as the generator writes them.
const std::vector<std::string>& data_lines() {
    static const std::vector<std::string> lines = [] {
        std::mt19937_64 rng(2026);
        std::uniform_real_distribution<double> x(-3.0, 3.0), y(-20.0, 20.0);
        std::vector<std::string> made(line_pool);
        char text[96];
        for (std::string& line : made) {
            std::snprintf(text, sizeof text, "%.6g %.6f %.6f", y(rng), x(rng), x(rng));
            line = text;
        }
        return made;
    }();
    return lines;
}

std::filesystem::path scratch_file(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

void BM_read_lines(benchmark::State& state) {
    const std::filesystem::path path = scratch_file("zanfo_stage_bench.dat");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        for (const std::string& line : data_lines()) std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
    zanfo::data_file file;
    if (file.open(path.c_str()) != zanfo::open_status::ok) {
        state.SkipWithError("cannot open the scratch file");
        return;
    }
    const auto size = static_cast<std::uint64_t>(file.stamp_at_open().size);
    zanfo::line_reader reader;
    reader.start(file.descriptor(), zanfo::byte_range{}, size);
    std::string_view line;
    std::size_t characters = 0;
    for (auto _ : state) {
        if (reader.read_line(line) != zanfo::line_status::line) {
            reader.start(file.descriptor(), zanfo::byte_range{}, size);
            reader.read_line(line);
        }
        characters += line.size();
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(state.iterations());
    file.close();
    std::filesystem::remove(path);
}
BENCHMARK(BM_read_lines);

// Items are numbers: three per line.
void BM_scan_number(benchmark::State& state) {
    const std::vector<std::string>& lines = data_lines();
    double Y = 0.0;
    std::array<double, 4> X{};
    zanfo::short_decimal Y_text;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.range(0)
                                     ? zanfo::scan_terminated_data_line(lines[i], Y, X, Y_text)
                                     : zanfo::scan_data_line(lines[i], Y, X));
        benchmark::DoNotOptimize(Y);
        benchmark::DoNotOptimize(X);
        i = (i + 1) & (line_pool - 1);
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_scan_number)->ArgName("terminated")->Arg(0)->Arg(1);

// Items are observations: term values and their products into the sums.
void BM_accumulate_blocked(benchmark::State& state) {
    const int Nc = static_cast<int>(state.range(0));
    const int No = static_cast<int>(state.range(1));
    const auto k = static_cast<zanfo::normal_accumulator::kernel>(state.range(2));
    if (k == zanfo::normal_accumulator::kernel::avx2 && zanfo::avx2_kernels() == nullptr) {
        state.SkipWithError("no AVX2 on this machine");
        return;
    }
    const int terms = static_cast<int>(zanfo::count_terms(Nc, No));
    const auto n = static_cast<std::size_t>(terms);
    std::vector<double> M(n * n), rhs(n);
    zanfo::clear_normals(M, rhs, terms);
    zanfo::normal_accumulator sums(M, rhs, Nc, No, k);
    std::mt19937_64 rng(42);
    // Near 1, so order-89 powers neither overflow nor go subnormal.
    std::uniform_real_distribution<double> u(0.9, 1.1);
    std::vector<std::array<double, 4>> X(1024);
    for (auto& x : X) x = {u(rng), u(rng), u(rng), u(rng)};
    std::size_t i = 0;
    for (auto _ : state) {
        sums.add(1.5, X[i]);
        i = (i + 1) & 1023;
    }
    sums.flush();
    benchmark::DoNotOptimize(M.data());
    state.SetItemsProcessed(state.iterations());
    state.counters["terms"] = terms;
}
// kernel: 1 plain, 2 AVX2
BENCHMARK(BM_accumulate_blocked)
    ->ArgNames({"Nc", "No", "kernel"})
    ->Args({3, 3, 1})
    ->Args({3, 3, 2})
    ->Args({5, 3, 1})
    ->Args({5, 3, 2})
    ->Args({5, 4, 1})
    ->Args({5, 4, 2})
    ->Args({2, 89, 1})
    ->Args({2, 89, 2});

// Items are observations: their term values made once into rows (range(2)
// observations a piece), then the products of every row of the sums, as
// one share; with range(3) shares, as many accumulators each take the rows,
// as the threads of the first pass do.
void BM_accumulate_rows(benchmark::State& state) {
    const int Nc = static_cast<int>(state.range(0));
    const int No = static_cast<int>(state.range(1));
    const auto piece = static_cast<std::size_t>(state.range(2));
    const int terms = static_cast<int>(zanfo::count_terms(Nc, No));
    const auto n = static_cast<std::size_t>(terms);
    std::vector<double> M(n * n), rhs(n);
    zanfo::clear_normals(M, rhs, terms);
    std::vector<zanfo::normal_accumulator> shares;
    for (const zanfo::row_share& share :
         zanfo::share_rows(terms, static_cast<unsigned>(state.range(3))))
        shares.emplace_back(M, rhs, Nc, No, zanfo::normal_accumulator::kernel::automatic, share);
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(0.9, 1.1);
    std::vector<std::array<double, 4>> X(piece);
    for (auto& x : X) x = {u(rng), u(rng), u(rng), u(rng)};
    zanfo::term_rows rows(Nc, No, piece);
    for (auto _ : state) {
        rows.clear();
        for (const auto& x : X) rows.add(1.5, x);
        rows.close();
        for (auto& sums : shares) sums.add(rows);
    }
    for (auto& sums : shares) sums.flush();
    benchmark::DoNotOptimize(M.data());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(piece));
    state.counters["shares"] = static_cast<double>(shares.size());
}
BENCHMARK(BM_accumulate_rows)
    ->ArgNames({"Nc", "No", "piece", "shares"})
    ->Args({2, 1, 2048, 1})
    ->Args({3, 3, 2048, 1})
    ->Args({3, 3, 2048, 15})
    ->Args({5, 4, 2048, 1})
    ->Args({5, 4, 2048, 15})
    ->Args({5, 4, 256, 15})
    ->Args({2, 89, 2048, 15});

// Items are observations: the comparison pass evaluates its fits in blocks
// of eight.
void BM_eval_fit_block(benchmark::State& state) {
    const int Nc = static_cast<int>(state.range(0));
    const int No = static_cast<int>(state.range(1));
    const int terms = static_cast<int>(zanfo::count_terms(Nc, No));
    const std::vector<double> c(static_cast<std::size_t>(terms), 0.5);
    std::mt19937_64 rng(43);
    std::uniform_real_distribution<double> u(0.9, 1.1);
    std::vector<std::array<double, 4>> X(1024);
    for (auto& x : X) x = {u(rng), u(rng), u(rng), u(rng)};
    std::array<double, 8> Yfit{};
    std::size_t i = 0;
    for (auto _ : state) {
        zanfo::eval_fit_block(std::span(X.data() + i, 8), c, Nc, No, Yfit);
        benchmark::DoNotOptimize(Yfit.data());
        i = (i + 8) & 1023;
    }
    state.SetItemsProcessed(state.iterations() * 8);
    state.counters["terms"] = terms;
}
BENCHMARK(BM_eval_fit_block)
    ->ArgNames({"Nc", "No"})
    ->Args({3, 3})
    ->Args({5, 3})
    ->Args({5, 4})
    ->Args({2, 89});

// Data values and fitted values as ZANFO.OUT holds them.
std::vector<double> output_values() {
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> fit(-20.0, 20.0);
    std::uniform_int_distribution<int> micro(-20000000, 20000000);
    std::vector<double> values(line_pool);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = i % 2 == 0 ? micro(rng) / 1e6 : fit(rng);
    return values;
}

void BM_format_output_value(benchmark::State& state) {
    const std::vector<double> values = output_values();
    char out[zanfo::number_text_size];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zanfo::format_number(values[i], out));
        benchmark::ClobberMemory();
        i = (i + 1) & (line_pool - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_format_output_value);

// Items are ZANFO.OUT lines: two numbers formatted into the buffer, and the
// buffer's writes to the file.
void BM_write_out_line(benchmark::State& state) {
    const std::vector<double> values = output_values();
    const std::filesystem::path path = scratch_file("zanfo_stage_bench.out");
    zanfo::result_file out;
    try {
        out.create(path.c_str(), {});
    } catch (const zanfo::run_end&) {
        state.SkipWithError("cannot create the scratch file");
        return;
    }
    std::size_t i = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        char* const text = out.reserve(2 * zanfo::number_text_size);
        std::size_t n = zanfo::format_number(values[i], text);
        text[n++] = ',';
        n += zanfo::format_number(values[i + 1], text + n);
        text[n++] = '\n';
        out.commit(n);
        i = (i + 2) & (line_pool - 1);
        // Start over now and then, so the file stays small.
        if (++lines == (1u << 22)) {
            (void)out.close();
            out.create(path.c_str(), {});
            lines = 0;
        }
    }
    (void)out.close();
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_write_out_line);

} // namespace
