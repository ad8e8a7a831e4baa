// Seeded data files for the benchmarks and the output comparisons:
//   zanfo_generate LINES NC SEED [comma] [crlf] > FILE
// X1..X4 uniform in [-3, 3] printed "%.6f", Y a fixed polynomial of total
// degree 3 in them plus uniform noise, printed "%.6g". The same arguments
// always give the same file, byte for byte.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

namespace {

// Degree 3 in every variable present, with cross terms, so that fits of
// order 1 leave residuals and fits of order 3 and more nearly vanish.
double polynomial(const double* x, int vars) {
    double y = 1.25;
    for (int v = 0; v < vars; ++v) {
        const double a = x[v];
        const double w = 0.5 + 0.25 * v;
        y += w * a - 0.3 * a * a + 0.05 * w * a * a * a;
    }
    for (int v = 1; v < vars; ++v) y += 0.2 * x[v - 1] * x[v] - 0.04 * x[v - 1] * x[v - 1] * x[v];
    return y;
}

int usage() {
    std::fputs("usage: zanfo_generate LINES NC SEED [comma] [crlf]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const long long lines = std::atoll(argv[1]);
    const int Nc = std::atoi(argv[2]);
    const auto seed = static_cast<std::uint64_t>(std::strtoull(argv[3], nullptr, 10));
    bool comma = false;
    bool crlf = false;
    for (int i = 4; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (opt == "comma")
            comma = true;
        else if (opt == "crlf")
            crlf = true;
        else
            return usage();
    }
    if (lines < 0 || Nc < 2 || Nc > 5) return usage();
    const int vars = Nc - 1;

    // mt19937_64 and a hand-made uniform map: the distributions of the
    // standard library may differ between its versions, the engine may not.
    std::mt19937_64 rng(seed);
    const auto uniform = [&rng](double lo, double hi) {
        const double u = static_cast<double>(rng() >> 11) * 0x1p-53;
        return lo + (hi - lo) * u;
    };
    const char* const gap = comma ? "," : " ";
    const char* const end = crlf ? "\r\n" : "\n";

    std::vector<char> out(std::size_t{1} << 20);
    std::size_t used = 0;
    std::setvbuf(stdout, nullptr, _IOFBF, std::size_t{1} << 16);
    for (long long i = 0; i < lines; ++i) {
        double x[4];
        char xs[4][24];
        for (int v = 0; v < vars; ++v) {
            std::snprintf(xs[v], sizeof xs[v], "%.6f", uniform(-3.0, 3.0));
            x[v] = std::strtod(xs[v], nullptr); // Y follows the printed X
        }
        const double y = polynomial(x, vars) + uniform(-0.1, 0.1);
        if (out.size() - used < 256) {
            if (std::fwrite(out.data(), 1, used, stdout) != used) return 1;
            used = 0;
        }
        int n = std::snprintf(out.data() + used, 32, "%.6g", y);
        used += static_cast<std::size_t>(n);
        for (int v = 0; v < vars; ++v) {
            n = std::snprintf(out.data() + used, 40, "%s%s", gap, xs[v]);
            used += static_cast<std::size_t>(n);
        }
        n = std::snprintf(out.data() + used, 4, "%s", end);
        used += static_cast<std::size_t>(n);
    }
    if (std::fwrite(out.data(), 1, used, stdout) != used) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
