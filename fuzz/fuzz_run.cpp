// A whole run in this process on an arbitrary data file. The input is
// "Nc text" LF "No text" LF "data file bytes"; missing parts are empty.
//
// Properties: the run ends with status 0 or 1 and its console report ends
// as that status says; the data file is unchanged; a run that fails before
// the comparison file is announced creates no result file; a successful run
// shows no INF or NAN on the console or in any result file, and has written
// all three files.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.hpp"
#include "support/files.hpp"
#include "support/run_zanfo.hpp"

namespace {

namespace fs = std::filesystem;

using zanfo::test::read_file;
using zanfo::test::result_files;

bool shows_non_finite(std::string_view text) {
    return text.find("INF") != std::string_view::npos || text.find("NAN") != std::string_view::npos;
}

fs::path directory;

// The run writes its result files into the current directory; libFuzzer's
// own relative paths (corpus, artifacts, argv[0]) need the original one
// back between inputs.
struct inside_directory {
    fs::path previous = fs::current_path();
    inside_directory() { fs::current_path(directory); }
    ~inside_directory() { fs::current_path(previous); }
    inside_directory(const inside_directory&) = delete;
    inside_directory& operator=(const inside_directory&) = delete;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "zanfo-fuzz-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    directory = pattern;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(directory, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\n');
    const std::size_t second =
        first == std::string_view::npos ? first : input.find('\n', first + 1);
    std::string Nc(input.substr(0, first));
    std::string No(first == std::string_view::npos ? std::string_view()
                                                   : input.substr(first + 1, second - first - 1));
    const std::string_view bytes =
        second == std::string_view::npos ? std::string_view() : input.substr(second + 1);
    // Arguments are C strings: they end at a NUL.
    Nc.resize(std::string_view(Nc).find('\0') == std::string_view::npos ? Nc.size()
                                                                        : Nc.find('\0'));
    No.resize(std::string_view(No).find('\0') == std::string_view::npos ? No.size()
                                                                        : No.find('\0'));

    const inside_directory here;
    for (const char* name : result_files) std::remove(name);
    {
        std::ofstream out("data.dat", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }

    std::string program = "zanfo";
    std::string path = "data.dat";
    std::vector<char*> args{program.data(), path.data(), Nc.data(), No.data()};
    std::ostringstream console;
    std::ostringstream errors;
    const int status = zanfo::run(args, console, errors);
    const std::string report = console.str();

    if (read_file("data.dat") != bytes) std::abort();
    if (status == 1) {
        if (!zanfo::test::ends_as_failure(report)) std::abort();
        // A run that fails before announcing the comparison file creates no result file.
        if (report.find("see file ZANFO.OUT") == std::string::npos)
            for (const char* name : result_files)
                if (fs::exists(name)) std::abort();
        return 0;
    }
    if (status != 0) std::abort();
    if (!report.ends_with("to plot results enter VESKO ZANFO.PLT\n")) std::abort();
    // The start-up line echoes the arguments as typed; only what follows it counts.
    if (shows_non_finite(report.substr(report.find("reading data file\n")))) std::abort();
    for (const char* name : result_files)
        if (shows_non_finite(read_file(name))) std::abort();
    return 0;
}
