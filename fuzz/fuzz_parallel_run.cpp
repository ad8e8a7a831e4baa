// Whole runs on an arbitrary data file, once read as one range on one
// thread and once on several threads with pieces of a few bytes: standard output, the exit status
// and the three result files must be the same to the byte. The first input byte chooses Nc and No,
// the second the piece size and the thread count; the rest is the data file, so that lines straddle
// pieces, over-long lines, NULs, Ctrl-Z, "$" lines, scan errors and CR LF pairs fall on every
// border.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.hpp"

namespace {

namespace fs = std::filesystem;

const char* const result_files[] = {"ZANFO.OUT", "ZANFO.COD", "ZANFO.PLT"};

std::string read_all(const char* name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return "(missing)";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path directory;

struct inside_directory {
    fs::path previous = fs::current_path();
    inside_directory() { fs::current_path(directory); }
    ~inside_directory() { fs::current_path(previous); }
    inside_directory(const inside_directory&) = delete;
    inside_directory& operator=(const inside_directory&) = delete;
};

struct outcome {
    int status = -1;
    std::string console;
    std::string errors;
    std::vector<std::string> files;
};

outcome run_with(std::vector<char*> args, const zanfo::fit_options& options) {
    for (const char* name : result_files) std::remove(name);
    std::ostringstream console;
    std::ostringstream errors;
    outcome o;
    o.status = zanfo::run(args, console, errors, options);
    o.console = console.str();
    o.errors = errors.str();
    for (const char* name : result_files) o.files.push_back(read_all(name));
    return o;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "zanfo-fuzz-parallel-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    directory = pattern;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(directory, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::string Nc = std::to_string(2 + data[0] % 4);
    std::string No = std::to_string(data[0] / 4 % 5);
    zanfo::fit_options parallel;
    parallel.piece_size = 1 + data[1] % 48;
    parallel.threads = 2 + data[1] / 48 % 7;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

    const inside_directory here;
    {
        std::ofstream out("data.dat", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }
    std::string program = "zanfo";
    std::string path = "data.dat";
    const std::vector<char*> args{program.data(), path.data(), Nc.data(), No.data()};
    zanfo::fit_options one;
    one.threads = 1;
    one.piece_size = bytes.size() + 1; // the whole file is one piece
    const outcome a = run_with(args, one);
    const outcome b = run_with(args, parallel);
    if (a.status != b.status || a.console != b.console || a.errors != b.errors ||
        a.files != b.files)
        std::abort();
    return 0;
}
