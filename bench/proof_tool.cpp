// Checks the fast number routes bit for bit against exact references on many
// millions of numbers, spread over all cores:
//   zanfo_prove scan MILLIONS    data-line scans (bounded and NUL-terminated) against
//   std::from_chars zanfo_prove format MILLIONS  "%G" text against the full decimal expansion
//   zanfo_prove decimal 0        "%G" text of every short decimal (format_decimal)
//                                against format_number of its double
// Prints the counts of each kind of case and every mismatch (at most 20);
// exits 1 on any mismatch. The same arguments always check the same numbers.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/format_number.hpp"
#include "input/scan_number.hpp"
#include "support/number_reference.hpp"

namespace {

constexpr std::uint64_t chunk = 1 << 16; // numbers per work item, each seeded by its index

std::mutex report_lock;
std::atomic<int> mismatches{0};

void report(const std::string& what) {
    const std::lock_guard<std::mutex> hold(report_lock);
    if (mismatches++ < 20) std::printf("MISMATCH %s\n", what.c_str());
}

// ---- scan ------------------------------------------------------------------

// Number texts of the shapes data files hold and of the shapes that sit on
// the borders of the exact short route: 15 to 20 digits, integers around
// 2^53, scales around 10^±22, leading zeros, signs, bare points.
std::string scan_text(std::mt19937_64& rng, unsigned kind) {
    std::uniform_int_distribution<int> digit(0, 9), coin(0, 3);
    std::string t;
    const auto sign = [&] {
        const int c = coin(rng);
        if (c == 0)
            t += '-';
        else if (c == 1)
            t += '+';
    };
    const auto digits = [&](int n) {
        for (; n > 0; --n) t += static_cast<char>('0' + digit(rng));
    };
    const auto exponent = [&](int lo, int hi) {
        std::uniform_int_distribution<int> e(lo, hi);
        t += coin(rng) & 1 ? 'e' : 'E';
        const int v = e(rng);
        if (v >= 0 && coin(rng) == 0) t += '+';
        t += std::to_string(v);
    };
    char buffer[64];
    switch (kind % 8) {
    case 0: { // "%.6f" as the generator writes X
        std::uniform_real_distribution<double> u(-1000.0, 1000.0);
        std::snprintf(buffer, sizeof buffer, "%.6f", u(rng));
        t = buffer;
        break;
    }
    case 1: { // "%.6g" and "%.17g" of values over many scales
        std::uniform_real_distribution<double> m(-10.0, 10.0);
        std::uniform_int_distribution<int> e(-40, 40);
        std::snprintf(buffer, sizeof buffer, coin(rng) ? "%.6g" : "%.17g",
                      m(rng) * std::pow(10.0, e(rng)));
        t = buffer;
        break;
    }
    case 2: { // digit strings of every length up to 24, point anywhere
        std::uniform_int_distribution<int> length(1, 24);
        sign();
        const std::size_t first = t.size();
        digits(length(rng));
        std::uniform_int_distribution<std::size_t> at(first, t.size());
        if (coin(rng)) t.insert(at(rng), 1, '.');
        if (coin(rng) == 0) exponent(-30, 30);
        break;
    }
    case 3: { // integers next to 2^53 and to the 19-digit limit
        std::uniform_int_distribution<std::int64_t> near(-3000, 3000);
        const std::int64_t base = coin(rng) & 1 ? (std::int64_t{1} << 53) : 999999999999999999;
        sign();
        t += std::to_string(base + near(rng));
        if (coin(rng) == 0) t.insert(t.size() - 5, 1, '.');
        break;
    }
    case 4: { // scales next to the exact powers of ten
        std::uniform_int_distribution<int> length(1, 17);
        sign();
        digits(length(rng));
        exponent(-40, 40);
        break;
    }
    case 5: { // leading and trailing zeros around short significands
        std::uniform_int_distribution<int> zeros(0, 25), length(1, 8);
        sign();
        t += std::string(static_cast<std::size_t>(zeros(rng)), '0');
        digits(length(rng));
        if (coin(rng)) {
            t += '.';
            t += std::string(static_cast<std::size_t>(zeros(rng)), '0');
            digits(length(rng));
        }
        if (coin(rng) == 0) exponent(-25, 25);
        break;
    }
    case 6: { // points at either end
        std::uniform_int_distribution<int> length(1, 10);
        sign();
        if (coin(rng) & 1) {
            t += '.';
            digits(length(rng));
        } else {
            digits(length(rng));
            t += '.';
        }
        if (coin(rng) == 0) exponent(-30, 30);
        break;
    }
    default: { // far exponents, zeros with exponents
        std::uniform_int_distribution<int> length(1, 20);
        sign();
        if (coin(rng) == 0)
            t += '0';
        else
            digits(length(rng));
        exponent(-400, 400);
        break;
    }
    }
    return t;
}

// What the scan must give: from_chars on the text (strtod where from_chars
// reports out of range, an overflow filling no slot).
bool reference_value(const std::string& text, double& value) {
    const char* first = text.data();
    if (*first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec == std::errc{} && end == text.data() + text.size()) return true;
    if (ec != std::errc::result_out_of_range) return false;
    value = std::strtod(text.c_str(), nullptr);
    return !std::isinf(value);
}

void prove_scan(std::uint64_t item, std::uint64_t& checked) {
    std::mt19937_64 rng(item * 0x9e3779b97f4a7c15u + 1);
    for (std::uint64_t i = 0; i < chunk; ++i) {
        const std::string text = scan_text(rng, static_cast<unsigned>(i));
        double expected = 0.0;
        const bool has = reference_value(text, expected);
        double Y = 7.0;
        std::array<double, 4> X{};
        const unsigned filled = zanfo::scan_data_line(text, Y, X);
        if (filled != (has ? 1u : 0u) ||
            (has && std::bit_cast<std::uint64_t>(Y) != std::bit_cast<std::uint64_t>(expected))) {
            char line[160];
            std::snprintf(line, sizeof line, "scan \"%s\": got %a (mask %u), want %a", text.c_str(),
                          Y, filled, expected);
            report(line);
        }
        // The terminated scan the data passes use (text is NUL-terminated).
        double Y2 = 7.0;
        std::array<double, 4> X2{};
        zanfo::short_decimal Y_text;
        const unsigned filled2 =
            zanfo::scan_terminated_data_line(text, Y2, X2, Y_text) & zanfo::all_slots;
        if (Y_text.known) {
            // The comparison pass writes such a Y from its decimal.
            char direct[zanfo::number_text_size];
            char converted[zanfo::number_text_size];
            zanfo::format_decimal(Y_text.w, Y_text.scale, Y_text.negative, direct);
            zanfo::format_number(Y2, converted);
            if (std::strcmp(direct, converted) != 0) {
                char line[160];
                std::snprintf(line, sizeof line, "decimal text \"%s\": got \"%s\", want \"%s\"",
                              text.c_str(), direct, converted);
                report(line);
            }
        }
        if (filled2 != filled ||
            std::bit_cast<std::uint64_t>(Y2) != std::bit_cast<std::uint64_t>(Y)) {
            char line[160];
            std::snprintf(line, sizeof line, "terminated scan \"%s\": got %a (mask %u), want %a",
                          text.c_str(), Y2, filled2, Y);
            report(line);
        }
        ++checked;
    }
}

// ---- format ----------------------------------------------------------------

// Doubles of every kind: fitted values and data at ordinary scales, short
// decimals, exact ties and their neighbours, carries (9999995 and the like),
// the borders between fixed and exponent form, raw bit patterns, subnormals.
double format_value(std::mt19937_64& rng, unsigned kind) {
    std::uniform_int_distribution<int> coin(0, 1);
    const double sign = coin(rng) ? -1.0 : 1.0;
    switch (kind % 8) {
    case 0: { // ordinary scales, full precision
        std::uniform_real_distribution<double> m(1.0, 10.0);
        std::uniform_int_distribution<int> e(-20, 40);
        return sign * m(rng) * std::pow(10.0, e(rng));
    }
    case 1: { // short decimals as data hold them
        std::uniform_int_distribution<std::int64_t> m(1, 99999999);
        std::uniform_int_distribution<int> e(-25, 25);
        char text[40];
        std::snprintf(text, sizeof text, "%llde%d", static_cast<long long>(m(rng)), e(rng));
        return sign * std::strtod(text, nullptr);
    }
    case 2: { // seven digits ending in 5: ties where exact, near ties elsewhere
        std::uniform_int_distribution<std::int64_t> m(100000, 999999);
        std::uniform_int_distribution<int> e(-25, 30);
        char text[40];
        std::snprintf(text, sizeof text, "%lld5e%d", static_cast<long long>(m(rng)), e(rng));
        const double v = std::strtod(text, nullptr);
        const int step = std::uniform_int_distribution<int>(-2, 2)(rng);
        double w = v;
        for (int s = 0; s < std::abs(step); ++s) w = std::nextafter(w, step < 0 ? 0.0 : 1e300);
        return sign * w;
    }
    case 3: { // exact binary ties: odd multiples of powers of two
        std::uniform_int_distribution<std::uint64_t> seven(100000, 999999);
        std::uniform_int_distribution<int> power(-20, 20);
        std::uint64_t d = seven(rng) * 10 + 5;
        const int k = power(rng);
        if (k >= 0) {
            for (int i = 0; i < k && d < (std::uint64_t{1} << 50); ++i) d *= 5;
            return sign * std::ldexp(static_cast<double>(d), k);
        }
        for (int i = 0; i < -k; ++i) d /= 5;
        return sign * std::ldexp(static_cast<double>(d | 1), k);
    }
    case 4: { // carries: values just below and above d.99999 5 * 10^e
        std::uniform_int_distribution<int> e(-25, 30);
        const double v = 9.999995 * std::pow(10.0, e(rng));
        const int step = std::uniform_int_distribution<int>(-40, 40)(rng);
        double w = v;
        for (int s = 0; s < std::abs(step); ++s) w = std::nextafter(w, step < 0 ? 0.0 : 1e300);
        return sign * w;
    }
    case 5: { // the borders of the fixed form and of the powers of ten
        std::uniform_int_distribution<int> e(-30, 40);
        const double v = std::pow(10.0, e(rng));
        const int step = std::uniform_int_distribution<int>(-1000, 1000)(rng);
        return sign * (v + v * 1e-16 * step);
    }
    case 6: // any bit pattern
        return std::bit_cast<double>(rng());
    default: // subnormals
        return std::bit_cast<double>(rng() & ((std::uint64_t{1} << 52) - 1)) * sign;
    }
}

// Every short decimal: w from 0 to 999999 at every scale from -22 to 22,
// both signs; work item i takes one block of w values at every scale.
void prove_decimal(std::uint64_t item, std::uint64_t& checked) {
    const std::uint64_t first = item * chunk;
    for (std::uint64_t w = first; w < first + chunk && w < 1000000; ++w) {
        for (int scale = -22; scale <= 22; ++scale) {
            for (const bool negative : {false, true}) {
                char text[40];
                std::snprintf(text, sizeof text, "%s%llue%d", negative ? "-" : "",
                              static_cast<unsigned long long>(w), scale);
                const double value = std::strtod(text, nullptr);
                char direct[zanfo::number_text_size];
                char converted[zanfo::number_text_size];
                zanfo::format_decimal(static_cast<std::uint32_t>(w), scale, negative, direct);
                zanfo::format_number(value, converted);
                if (std::strcmp(direct, converted) != 0) {
                    char line[160];
                    std::snprintf(line, sizeof line, "decimal %s: got \"%s\", want \"%s\"", text,
                                  direct, converted);
                    report(line);
                }
                ++checked;
            }
        }
    }
}

std::atomic<std::uint64_t> format_ties{0};

void prove_format(std::uint64_t item, std::uint64_t& checked) {
    std::mt19937_64 rng(item * 0xd1b54a32d192ed03u + 7);
    std::uint64_t ties = 0;
    for (std::uint64_t i = 0; i < chunk; ++i) {
        const double value = format_value(rng, static_cast<unsigned>(i));
        const auto reference = zanfo::test::reference_format(value);
        const std::string& expected = reference.text;
        ties += reference.tie ? 1 : 0;
        char out[zanfo::number_text_size];
        const std::size_t n = zanfo::format_number(value, out);
        if (std::string_view(out, n) != expected || std::strlen(out) != n) {
            char line[160];
            std::snprintf(line, sizeof line, "format %a: got \"%s\", want \"%s\"", value, out,
                          expected.c_str());
            report(line);
        }
        ++checked;
    }
    format_ties += ties;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: zanfo_prove scan|format|decimal MILLIONS\n", stderr);
        return 2;
    }
    const std::string_view what = argv[1];
    void (*prove)(std::uint64_t, std::uint64_t&) = nullptr;
    if (what == "scan")
        prove = prove_scan;
    else if (what == "format")
        prove = prove_format;
    else if (what == "decimal")
        prove = prove_decimal;
    else
        return 2;
    auto total = static_cast<std::uint64_t>(std::atof(argv[2]) * 1e6);
    if (prove == prove_decimal) total = 1000000; // all of them, whatever was asked
    const std::uint64_t items = (total + chunk - 1) / chunk;

    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> checked{0};
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            std::uint64_t mine = 0;
            for (std::uint64_t item; (item = next++) < items;) prove(item, mine);
            checked += mine;
        });
    }
    for (std::thread& t : pool) t.join();
    std::printf("%s: %llu numbers checked, %d mismatches", argv[1],
                static_cast<unsigned long long>(checked.load()), mismatches.load());
    if (prove == prove_format)
        std::printf(", %llu exact ties among them",
                    static_cast<unsigned long long>(format_ties.load()));
    std::printf("\n");
    return mismatches == 0 ? 0 : 1;
}
