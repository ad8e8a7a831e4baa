// Broken and hostile inputs as whole runs: each ends with its message and
// status, leaves the data file as it was, and leaves the result files of an
// earlier run alone when it fails before the comparison file is announced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/file_size_limit.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::banner;
using zanfo::test::failure;
using zanfo::test::read_file;
using zanfo::test::result_files;
using zanfo::test::write_file;

const std::string out_announcement = "see file ZANFO.OUT for comparison of fit with data\n";

// Five terms: enough that none of the small files below gets as far as a fit.
std::string too_few(int lines, int points) {
    return std::to_string(lines) + " lines " + std::to_string(points) + " points\n" +
           failure("insufficient data: points<terms");
}
std::string scan_error(const std::string& echo, int line) {
    return echo + "\n" + failure("scan error on line " + std::to_string(line));
}

// The file's bytes equal data; read in large pieces, as the files reach 100 MB.
bool holds_exactly(const std::string& name, const std::string& data) {
    std::ifstream in(name, std::ios::binary);
    std::string piece(std::size_t{1} << 20, '\0');
    std::size_t at = 0;
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (data.compare(at, got, piece, 0, got) != 0) return false;
        at += got;
    }
    return at == data.size();
}

void seed_earlier_results() {
    for (const char* file : result_files) write_file(file, std::string("earlier ") + file);
}

// Checks what every hostile run must keep: the data bytes, and the earlier
// results when the comparison file was never announced.
void check_nothing_lost(const zanfo::test::run_result& result, const std::string& data_name,
                        const std::string& data) {
    EXPECT_TRUE(holds_exactly(data_name, data)) << "data file changed";
    if (result.console.find(out_announcement) == std::string::npos) {
        for (const char* file : result_files)
            EXPECT_EQ(read_file(file), std::string("earlier ") + file) << file;
    }
}

struct data_case {
    const char* name;
    std::string data;
    const char* Nc;
    const char* No;
    std::string console; // after "reading data file\n"
};

const data_case data_cases[] = {
    // binary garbage: the first line as far as a NUL or its line end is echoed
    {"ELF header",
     std::string("\x7f"
                 "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0",
                 20),
     "2", "4",
     scan_error("\x7f"
                "ELF\x02\x01\x01",
                1)},
    {"PNG header", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "2", "4",
     scan_error("\x89PNG", 1)},
    {"garbage after good lines", "1 2\n3 4\n\xff\xfe\x80 \x01\n", "2", "4",
     scan_error("\xff\xfe\x80 \x01", 3)},
    {"UTF-8 BOM before the numbers",
     "\xef\xbb\xbf"
     "1 2\n",
     "2", "4",
     scan_error("\xef\xbb\xbf"
                "1 2",
                1)},
    // NUL bytes
    {"NUL first in the file",
     std::string("\0"
                 "1 2\n3 4\n",
                 9),
     "2", "4", too_few(0, 0)},
    {"NUL first in a later line", std::string("1 2\n\0\n3 4\n", 10), "2", "4", too_few(1, 1)},
    {"NUL after the needed numbers", std::string("1 2\0zz\n3 4\n", 11), "2", "4", too_few(2, 2)},
    {"NUL cuts off a needed number", std::string("1\0 2\n", 5), "2", "4", scan_error("1", 1)},
    // the rest of an over-long line ends at a NUL, and the text after it is a line
    {"NUL in the dropped rest of a long line",
     "1 2" + std::string(200, ' ') + std::string(1, '\0') + "3 4\n5 6\n", "2", "4", too_few(3, 3)},
    // CR characters and Ctrl-Z
    {"only CR characters", std::string(1000, '\r'), "2", "4",
     scan_error(std::string(126, '\r'), 1)},
    {"three CR characters", "\r\r\r", "2", "4", scan_error("\r\r\r", 1)},
    {"CR LF only", "\r\n", "2", "4", scan_error("", 1)},
    {"lone CR inside a line", "1\r2\n", "2", "4", too_few(1, 1)},
    {"Ctrl-Z first",
     "\x1a"
     "1 2\n3 4\n",
     "2", "4", too_few(0, 0)},
    {"Ctrl-Z inside a line", "1 2\n3\x1a 4\n", "2", "4", scan_error("3", 2)},
    // numbers far outside the format
    {"number of 1000 digits", "1" + std::string(999, '0') + " 2\n", "2", "4",
     scan_error("1" + std::string(125, '0'), 1)},
    {"number of 120 digits fits the line", "1" + std::string(119, '0') + " 2\n", "2", "4",
     too_few(1, 1)},
    {"fraction of 120 digits", "0." + std::string(118, '3') + " 2\n", "2", "4", too_few(1, 1)},
    {"1e99999 as Y", "1e99999 2\n", "2", "4", scan_error("1e99999 2", 1)},
    {"-1e+99999 as X", "1 -1e+99999\n", "2", "4", scan_error("1 -1e+99999", 1)},
    {"1e-99999 reads as zero", "1e-99999 2\n1 -1e-99999\n", "2", "4", too_few(2, 2)},
    {"exponent of 100 digits", "1e" + std::string(100, '9') + " 2\n", "2", "4",
     scan_error("1e" + std::string(100, '9') + " 2", 1)},
    {"inf", "inf 1\n", "2", "4", scan_error("inf 1", 1)},
    {"-INF as X", "1 -INF\n", "2", "4", scan_error("1 -INF", 1)},
    {"nan", "1 nan\n", "2", "4", scan_error("1 nan", 1)},
    {"NaN after the needed numbers is ignored", "1 2 NaN\n", "2", "4", too_few(1, 1)},
    {"infinity", "infinity 2\n", "2", "4", scan_error("infinity 2", 1)},
    // a hexadecimal float reads as its leading 0, and the rest stops the scan
    {"hexadecimal float", "0x1p3 2\n1 0x1p3\n", "2", "4", scan_error("0x1p3 2", 1)},
    {"D exponent", "1.5D3 2\n", "2", "4", scan_error("1.5D3 2", 1)},
    // normal equations that overflow: squares of X, products of X and Y
    {"squares of X beyond the double range", "1 1e200\n2 2e200\n3 3e200\n", "2", "1",
     "3 lines 3 points\n" + failure("linear equations solver failed")},
    {"products of X and Y beyond the double range", "1e300 1e10\n2e300 2e10\n3e300 3e10\n", "2",
     "1", "3 lines 3 points\n" + failure("linear equations solver failed")},
};

TEST(HostileInput, DataFiles) {
    for (const auto& c : data_cases) {
        SCOPED_TRACE(c.name);
        zanfo::test::temp_dir dir;
        write_file("data.txt", c.data);
        seed_earlier_results();
        const auto result = zanfo::test::run_in_process({"data.txt", c.Nc, c.No});
        const std::string start =
            std::string(banner) + "file=DATA.TXT, columns=" + c.Nc + ", order=" + c.No + ", terms=";
        ASSERT_EQ(result.console.rfind(start, 0), 0u) << result.console;
        const auto body = result.console.find("reading data file\n");
        ASSERT_NE(body, std::string::npos) << result.console;
        EXPECT_EQ(result.console.substr(body + 18), c.console);
        EXPECT_EQ(result.status, 1);
        check_nothing_lost(result, "data.txt", c.data);
    }
}

// A single line of 100 MB, and one of 100 MB of digits, without a line end:
// read as one line of 126 characters, in flat memory.
TEST(HostileInput, HundredMegabyteLine) {
    const std::size_t size = std::size_t{100} << 20;
    struct long_case {
        const char* name;
        std::string head;
        char fill;
        std::string console;
    };
    const long_case cases[] = {
        {"numbers then blanks", "1 2", ' ', too_few(1, 1)},
        {"all digits", "", '7', scan_error(std::string(126, '7'), 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zanfo::test::temp_dir dir;
        std::string data = c.head;
        data.resize(size, c.fill);
        write_file("data.txt", data);
        seed_earlier_results();
        const auto result = zanfo::test::run_in_process({"data.txt", "2", "4"});
        EXPECT_EQ(result.console, std::string(banner) +
                                      "file=DATA.TXT, columns=2, order=4, terms=5\n"
                                      "reading data file\n" +
                                      c.console);
        EXPECT_EQ(result.status, 1);
        check_nothing_lost(result, "data.txt", data);
    }
}

// Paths that are no regular file, and arguments far outside the int range,
// through the real binary: a FIFO without a writer must not block the open.
TEST(HostileInput, PathsAndArguments) {
    struct path_case {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> args;
        std::string console; // after the banner
        int status;
    };
    const std::string empty_data =
        "reading data file\n0 lines 0 points\n" + failure("insufficient data: points<terms");
    const std::string long_name(5000, 'a');
    const path_case cases[] = {
        {"directory",
         [] { fs::create_directory("dir"); },
         {"dir", "2", "1"},
         "file=DIR" + failure("can't open data file"),
         1},
        {"FIFO without a writer",
         [] { ASSERT_EQ(::mkfifo("fifo", 0600), 0); },
         {"fifo", "2", "1"},
         "file=FIFO" + failure("can't open data file"),
         1},
        {"character device",
         [] {},
         {"/dev/zero", "2", "1"},
         "file=/DEV/ZERO" + failure("can't open data file"),
         1},
        {"empty path", [] {}, {"", "2", "1"}, "file=" + failure("can't open data file"), 1},
        {"path of 5000 characters",
         [] {},
         {long_name, "2", "1"},
         "file=" + std::string(5000, 'A') + failure("can't open data file"),
         1},
        {"Nc beyond the int range",
         [] { write_file("e.dat", ""); },
         {"e.dat", "99999999999999999999", "1"},
         "file=E.DAT, columns=99999999999999999999" +
             failure("number of independent variables must be 2-5"),
         1},
        {"Nc wrapping to 2 in 32 bits",
         [] { write_file("e.dat", ""); },
         {"e.dat", "0x100000002", "1"},
         "file=E.DAT, columns=0x100000002" + failure("number of independent variables must be 2-5"),
         1},
        {"No below the int range",
         [] { write_file("e.dat", ""); },
         {"e.dat", "2", "-99999999999999999999"},
         "file=E.DAT, columns=2, order=-99999999999999999999" + failure("No must be at least 0"),
         1},
        {"No wrapping to 1 in 32 bits",
         [] { write_file("e.dat", ""); },
         {"e.dat", "2", "4294967297"},
         "file=E.DAT, columns=2, order=4294967297, terms=2147483648\n" +
             failure("number of terms must not exceed 90"),
         1},
        {"format directives in the path",
         [] { write_file("%s%n%x.dat", ""); },
         {"%s%n%x.dat", "2", "1"},
         "file=%S%N%X.DAT, columns=2, order=1, terms=2\n" + empty_data,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zanfo::test::temp_dir dir;
        c.make();
        seed_earlier_results();
        const auto result = zanfo::test::run_binary(c.args, 20);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.console, banner + c.console);
        EXPECT_EQ(result.status, c.status);
        for (const char* file : result_files)
            EXPECT_EQ(read_file(file), std::string("earlier ") + file) << file;
    }
}

// A data file that a result file would replace: named like one, or reached
// through a link of that name. The run stops at that file, unwritten.
TEST(HostileInput, DataFileUnderAResultName) {
    const std::string data = "3.1 1\n4.9 2\n7.2 3\n8.8 4\n11.1 5\n";
    struct clash_case {
        const char* data_path;
        const char* link; // a hard link or symlink of this name to data.txt, if any
        bool symbolic;
        const char* clash;
    };
    const clash_case cases[] = {
        {"ZANFO.OUT", nullptr, false, "ZANFO.OUT"},   {"./ZANFO.COD", nullptr, false, "ZANFO.COD"},
        {"ZANFO.PLT", nullptr, false, "ZANFO.PLT"},   {"data.txt", "ZANFO.OUT", false, "ZANFO.OUT"},
        {"data.txt", "ZANFO.COD", true, "ZANFO.COD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data_path) + (c.link ? std::string(" via ") + c.link : ""));
        zanfo::test::temp_dir dir;
        write_file(c.link ? "data.txt" : c.data_path, data);
        if (c.link && c.symbolic) fs::create_symlink("data.txt", c.link);
        if (c.link && !c.symbolic) fs::create_hard_link("data.txt", c.link);
        const auto result = zanfo::test::run_in_process({c.data_path, "2", "1"});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.console.ends_with(
            failure(std::string("can't create file ") + c.clash + " over the data file")))
            << result.console;
        EXPECT_EQ(read_file(c.link ? "data.txt" : c.data_path), data);
        const std::string announcement = std::string(c.clash) == "ZANFO.OUT" ? out_announcement
                                         : std::string(c.clash) == "ZANFO.COD"
                                             ? "see file ZANFO.COD for source code\n"
                                             : "to plot results enter VESKO ZANFO.PLT\n";
        EXPECT_NE(result.console.find(announcement + "\ncan't create"), std::string::npos);
    }
}

// A comparison file too large for the writer's buffer on a full device: the
// failing write in the middle of the pass is reported, not only the close.
TEST(HostileInput, FullDiskInTheMiddleOfThePass) {
    zanfo::test::temp_dir dir;
    std::string data;
    for (int i = 0; i < 60000; ++i)
        data += std::to_string(i * 1.25) + " " + std::to_string(i) + "\n";
    write_file("data.txt", data);
    write_file("ZANFO.OUT", "earlier\n");
    // The data file is larger than the limit already: only writing is refused.
    const zanfo::test::file_size_limit limit(std::size_t{1} << 16);
    const auto result = zanfo::test::run_in_process({"data.txt", "2", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.console.ends_with(out_announcement + failure("can't write file ZANFO.OUT")))
        << result.console;
    EXPECT_EQ(read_file("ZANFO.OUT"), "earlier\n");
    EXPECT_EQ(zanfo::test::file_names(), (std::vector<std::string>{"ZANFO.OUT", "data.txt"}));
    EXPECT_TRUE(holds_exactly("data.txt", data));
}

bool shows_non_finite(const std::string& text) {
    return text.find("INF") != std::string::npos || text.find("NAN") != std::string::npos;
}

// The largest accepted expansion for each Nc on badly conditioned data: the
// run ends with a complete result or with the solver's failure, and never
// shows an INF or NAN.
TEST(HostileInput, LargestExpansionsOnIllConditionedData) {
    struct wide_case {
        const char* Nc;
        const char* No;
        int terms;
    };
    const wide_case cases[] = {{"2", "89", 90}, {"3", "11", 78}, {"4", "6", 84}, {"5", "4", 70}};
    // Close, equally spaced variables far from 0; then the same near 0 with
    // a wide spread of powers; then large values whose powers overflow.
    const std::function<double(int, int)> layouts[] = {
        [](int i, int v) { return 1000.0 + i * 0.001 + v * 1e-7; },
        [](int i, int v) { return (i % 17) / 16.0 + v * 0.01; },
        [](int i, int v) { return 1e5 * (1 + i) + v; },
    };
    int complete = 0;
    int failed = 0;
    for (const auto& c : cases) {
        for (std::size_t layout = 0; layout < std::size(layouts); ++layout) {
            SCOPED_TRACE(std::string("Nc ") + c.Nc + " No " + c.No + " layout " +
                         std::to_string(layout));
            zanfo::test::temp_dir dir;
            std::string data;
            const int variables = std::stoi(c.Nc) - 1;
            for (int i = 0; i < c.terms + 20; ++i) {
                std::string line = std::to_string(std::sin(i * 0.7) * 10.0);
                for (int v = 0; v < variables; ++v) {
                    char number[32];
                    std::snprintf(number, sizeof number, " %.17g", layouts[layout](i, v));
                    line += number;
                }
                data += line + "\n";
            }
            write_file("data.txt", data);
            const auto result = zanfo::test::run_in_process({"data.txt", c.Nc, c.No});
            EXPECT_EQ(read_file("data.txt"), data);
            if (result.status == 0) {
                ++complete;
                EXPECT_TRUE(result.console.ends_with("to plot results enter VESKO ZANFO.PLT\n"));
                EXPECT_FALSE(shows_non_finite(result.console)) << result.console;
                for (const char* file : result_files)
                    EXPECT_FALSE(shows_non_finite(read_file(file))) << file;
            } else {
                ++failed;
                EXPECT_EQ(result.status, 1);
                EXPECT_TRUE(result.console.ends_with(failure("linear equations solver failed")))
                    << result.console;
                EXPECT_FALSE(fs::exists("ZANFO.OUT"));
            }
        }
    }
    // Both endings occur, so both are checked.
    EXPECT_GT(complete, 0);
    EXPECT_GT(failed, 0);
}

// Residuals or data whose squares overflow: the comparison file is complete
// and finite, and the run refuses a summary line with an INF in it.
TEST(HostileInput, StatisticsThatOverflow) {
    struct overflow_case {
        const char* name;
        std::string data;
        const char* No;
        std::string out;
    };
    const overflow_case cases[] = {
        {"residuals beyond 1e154", "1e200 1\n-1e200 2\n3e200 3\n", "0",
         "Ydata,Yfit\n1E+200,1E+200\n-1E+200,1E+200\n3E+200,1E+200\n"},
        // rms is finite, but the sum of the squares of Y is not, nor the F-value
        {"data beyond 1e154", "1e160 1\n2e160 2\n3.0000000001e160 3\n", "1",
         "Ydata,Yfit\n1E+160,1E+160\n2E+160,2E+160\n3E+160,3E+160\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zanfo::test::temp_dir dir;
        write_file("data.txt", c.data);
        seed_earlier_results();
        const auto result = zanfo::test::run_in_process({"data.txt", "2", c.No});
        EXPECT_EQ(result.status, 1);
        const auto at = result.console.find(out_announcement);
        ASSERT_NE(at, std::string::npos) << result.console;
        EXPECT_EQ(result.console.substr(at + out_announcement.size()),
                  failure("error statistics not finite"));
        EXPECT_EQ(read_file("ZANFO.OUT"), c.out);
        // The code and plot files of the earlier run are not replaced.
        EXPECT_EQ(read_file("ZANFO.COD"), "earlier ZANFO.COD");
        EXPECT_EQ(read_file("ZANFO.PLT"), "earlier ZANFO.PLT");
        EXPECT_EQ(read_file("data.txt"), c.data);
    }
}

} // namespace
