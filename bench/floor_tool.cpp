// What no implementation of the two passes can beat on this machine, each
// stage on all cores with nothing in file order, timed inside the process
// (the setup is not counted):
//   zanfo_floor scan FILE [THREADS]             every line of FILE read and its
//                                               numbers scanned, as one pass does
//   zanfo_floor products NC NO LINES [THREADS]  the products of the normal
//                                               equations' triangle for LINES
//                                               observations, term values made once
//   zanfo_floor text LINES FILE [THREADS [rename]]
//                                               LINES lines of comparison text
//                                               formatted and written beside
//                                               FILE, each piece at its place,
//                                               then put in place of FILE as
//                                               a result file is (over the
//                                               FILE there is, if any); with
//                                               rename, by the plain rename;
//                                               "replace S" is that step alone
// Prints "seconds S" and a check value that keeps the work from being left
// out. THREADS defaults to every CPU the process may run on.
#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/format_number.hpp"
#include "base/result_file.hpp"
#include "fit/normal_equations.hpp"
#include "fit/schedule.hpp"
#include "fit/term_layout.hpp"
#include "input/line_reader.hpp"
#include "input/scan_number.hpp"
#include "writers/write_comparison.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

unsigned all_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned threads_from(int argc, char** argv, int at) {
    return argc > at ? static_cast<unsigned>(std::atoi(argv[at])) : all_cpus();
}

// Runs body(t) on threads threads and returns the wall seconds.
template <class Body> double on_threads(unsigned threads, Body&& body) {
    const auto start = clock_type::now();
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(body, t);
    body(0u);
    for (auto& thread : pool) thread.join();
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

int scan(const char* path, unsigned threads) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        std::perror(path);
        return 2;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    constexpr std::uint64_t piece = std::uint64_t{1} << 18;
    const std::uint64_t pieces = std::max<std::uint64_t>(1, (size + piece - 1) / piece);
    std::atomic<std::uint64_t> next{0};
    std::vector<double> checks(threads, 0.0);
    const double seconds = on_threads(threads, [&](unsigned t) {
        zanfo::line_reader reader;
        double Y = 0.0;
        std::array<double, 4> X{};
        zanfo::short_decimal Y_text;
        double check = 0.0;
        for (std::uint64_t k; (k = next.fetch_add(1)) < pieces;) {
            reader.start(fd, zanfo::piece_range(k, piece), size);
            std::string_view line;
            while (reader.read_line(line) == zanfo::line_status::line) {
                if (zanfo::scan_terminated_data_line(line, Y, X, Y_text) != 0) check += Y + X[0];
            }
        }
        checks[t] = check;
    });
    double check = 0.0;
    for (const double c : checks) check += c;
    std::printf("seconds %.4f\ncheck %.6g\n", seconds, check);
    return 0;
}

int products(int Nc, int No, std::uint64_t lines, unsigned threads) {
    const int terms = static_cast<int>(zanfo::count_terms(Nc, No));
    const auto n = static_cast<std::size_t>(terms);
    // Rows that stay in the nearest cache, taken again and again.
    constexpr std::size_t rows_at_once = 64;
    std::vector<double> checks(threads, 0.0);
    const std::uint64_t share = (lines + threads - 1) / threads;
    // Each thread makes its rows first; the clock starts when all have.
    clock_type::time_point start;
    std::barrier ready(threads, [&]() noexcept { start = clock_type::now(); });
    on_threads(threads, [&](unsigned t) {
        std::vector<double> M(n * n), rhs(n);
        zanfo::clear_normals(M, rhs, terms);
        zanfo::normal_accumulator sums(M, rhs, Nc, No);
        zanfo::term_rows rows(Nc, No, rows_at_once);
        std::mt19937_64 rng(t);
        std::uniform_real_distribution<double> u(0.9, 1.1);
        for (std::size_t o = 0; o < rows_at_once; ++o) {
            const std::array<double, 4> X{u(rng), u(rng), u(rng), u(rng)};
            rows.add(u(rng), X);
        }
        rows.close();
        ready.arrive_and_wait();
        for (std::uint64_t done = 0; done < share; done += rows_at_once) sums.add(rows);
        sums.flush();
        checks[t] = M[n * n - 1];
    });
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    double check = 0.0;
    for (const double c : checks) check += c;
    std::printf("seconds %.4f\ncheck %.6g\nterms %d\n", seconds, check, terms);
    return 0;
}

int text(std::uint64_t lines, const char* path, unsigned threads, bool plain_rename) {
    const std::string temporary = std::string(path) + ".floor.tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::perror(temporary.c_str());
        return 2;
    }
    // Values shaped like the benchmark files' Y (six digits, written from
    // them) and fitted values of full precision, made before the clock runs.
    constexpr std::size_t piece_lines = 1 << 14;
    const std::uint64_t pieces = (lines + piece_lines - 1) / piece_lines;
    const std::uint64_t rounds = (pieces + threads - 1) / threads;
    std::vector<std::size_t> sizes(threads, 0);
    std::vector<std::uint64_t> offsets(threads, 0);
    std::uint64_t written = 0;
    std::atomic<bool> failed{false};
    std::barrier formatted(threads, [&]() noexcept {
        for (unsigned t = 0; t < threads; ++t) {
            offsets[t] = written;
            written += sizes[t];
        }
    });
    std::barrier placed(threads);
    struct value {
        double Y;
        zanfo::short_decimal Y_text;
        double Yfit;
    };
    std::vector<value> values(std::size_t{1} << 16);
    std::mt19937_64 rng(1);
    for (value& v : values) {
        v.Y_text.w = static_cast<std::uint32_t>(100000 + rng() % 900000);
        v.Y_text.scale = -static_cast<int>(4 + rng() % 3);
        v.Y_text.negative = (rng() & 1) != 0;
        v.Y_text.known = true;
        v.Y = (v.Y_text.negative ? -1.0 : 1.0) * v.Y_text.w * std::pow(10.0, v.Y_text.scale);
        v.Yfit = v.Y * (1.0 + 1e-3 * static_cast<double>(rng() % 1000) / 997.0);
    }
    const auto start = clock_type::now();
    on_threads(threads, [&](unsigned t) {
        std::vector<char> buffer(piece_lines * zanfo::comparison_line_size);
        for (std::uint64_t r = 0; r < rounds; ++r) {
            const std::uint64_t k = r * threads + t;
            std::size_t size = 0;
            if (k < pieces) {
                const std::uint64_t count =
                    std::min<std::uint64_t>(piece_lines, lines - k * piece_lines);
                for (std::uint64_t i = 0; i < count; ++i) {
                    const value& v = values[(k * piece_lines + i) & (values.size() - 1)];
                    size +=
                        zanfo::format_comparison_line(v.Y, v.Y_text, v.Yfit, buffer.data() + size);
                }
            }
            sizes[t] = size;
            formatted.arrive_and_wait();
            for (std::size_t at = 0; at < size;) {
                const ssize_t n = ::pwrite(fd, buffer.data() + at, size - at,
                                           static_cast<off_t>(offsets[t] + at));
                if (n <= 0) {
                    failed = true;
                    break;
                }
                at += static_cast<std::size_t>(n);
            }
            placed.arrive_and_wait();
        }
    });
    if (failed || ::close(fd) != 0) {
        std::perror(temporary.c_str());
        return 1;
    }
    const auto replacing = clock_type::now();
    const int error = plain_rename ? (std::rename(temporary.c_str(), path) == 0 ? 0 : errno)
                                   : zanfo::replace_file(temporary.c_str(), path);
    const double replace = std::chrono::duration<double>(clock_type::now() - replacing).count();
    if (error != 0) {
        std::fprintf(stderr, "%s: %s\n", path, std::strerror(error));
        return 1;
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    std::printf("seconds %.4f\nbytes %llu\nreplace %.4f\n", seconds,
                static_cast<unsigned long long>(written), replace);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "scan" && argc >= 3) return scan(argv[2], threads_from(argc, argv, 3));
    if (mode == "products" && argc >= 5)
        return products(std::atoi(argv[2]), std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10),
                        threads_from(argc, argv, 5));
    if (mode == "text" && argc >= 4)
        return text(std::strtoull(argv[2], nullptr, 10), argv[3], threads_from(argc, argv, 4),
                    argc > 5 && std::string_view(argv[5]) == "rename");
    std::fprintf(stderr,
                 "usage: zanfo_floor scan FILE [THREADS] | products NC NO LINES [THREADS] | "
                 "text LINES FILE [THREADS [rename]]\n");
    return 2;
}
