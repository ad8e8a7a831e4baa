// Whole runs on random data files, on one thread and on several with tiny
// pieces: standard output, standard error, the exit status and the three
// result files must be the same to the byte. The files are mostly good data
// with, now and then, what ends or bends a pass: comments, "$" lines,
// Ctrl-Z, NULs, lines that do not scan, over-long lines, CR LF ends, values
// whose fit is not finite. Seeded, so every run checks the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::read_file;

const char* const result_files[] = {"ZANFO.OUT", "ZANFO.COD", "ZANFO.PLT"};

struct outcome {
    zanfo::test::run_result run;
    std::vector<std::string> files;
};

outcome run_with(const std::vector<std::string>& args, const zanfo::fit_options& options) {
    for (const char* name : result_files) fs::remove(name);
    outcome o;
    o.run = zanfo::test::run_in_process(args, options);
    for (const char* name : result_files)
        o.files.push_back(fs::exists(name) ? read_file(name) : "(missing)");
    return o;
}

class data_maker {
  public:
    explicit data_maker(std::uint64_t seed) : random_(seed) {}

    // About lines lines for Nc columns; now and then (one line in rarity) a
    // line that ends or bends the pass.
    std::string file(int Nc, int lines, unsigned rarity) {
        std::string text;
        for (int i = 0; i < lines; ++i) {
            if (pick(rarity) == 0)
                text += odd_line(Nc);
            else
                text += data_line(Nc);
            text += pick(3) == 0 ? "\r\n" : "\n";
        }
        if (pick(4) == 0) text += data_line(Nc); // a last line without a line end
        return text;
    }

  private:
    unsigned pick(unsigned n) { return static_cast<unsigned>(random_() % n); }

    std::string number() {
        static const char* const forms[] = {"%.6f", "%.3g", "%.0f", "%.4e", "%g"};
        const double v = (static_cast<double>(random_() % 20001) - 10000.0) / 997.0;
        char text[40];
        std::snprintf(text, sizeof text, forms[pick(5)], v);
        return text;
    }

    std::string gap() {
        static const char* const gaps[] = {" ", ",", ", ", "  ", "\t", " ,\t", ",,"};
        return gaps[pick(7)];
    }

    std::string data_line(int Nc) {
        std::string line = number();
        const int columns = Nc + (pick(5) == 0 ? static_cast<int>(pick(3)) : 0);
        for (int c = 1; c < columns; ++c) line += gap() + number();
        if (pick(10) == 0) line += " trailing words";
        return line;
    }

    std::string odd_line(int Nc) {
        switch (pick(10)) {
        case 0:
            return "* a comment line";
        case 1:
            return pick(4) == 0 ? "$ the end" : "* $ not the end";
        case 2:
            return std::string(1, '\x1a') + data_line(Nc);
        case 3: // a NUL inside a line, or at its start
            return pick(3) == 0 ? std::string(1, '\0') + data_line(Nc)
                                : data_line(Nc) + std::string(1, '\0') + "1 2 3";
        case 4: // does not scan
            return pick(2) == 0 ? "" : "1 x 2 3 4";
        case 5: // over-long: the kept 126 characters scan or not
        {
            std::string line = data_line(Nc);
            line.append(120 + pick(200), pick(2) == 0 ? ' ' : '7');
            if (pick(3) == 0) line.insert(130 + pick(20), std::string(1, '\0'));
            return line;
        }
        case 6: // a fit that overflows, or sums that do
            return "1e200" + gap() + "1e150" + gap() + "3" + gap() + "4" + gap() + "5";
        case 7: // a lone CR
            return data_line(Nc) + "\r";
        default:
            return std::string(pick(3), ' ') + data_line(Nc);
        }
    }

    std::mt19937_64 random_;
};

void expect_same(const outcome& one, const outcome& many, const std::string& what) {
    EXPECT_EQ(many.run.console, one.run.console) << what;
    EXPECT_EQ(many.run.errors, one.run.errors) << what;
    EXPECT_EQ(many.run.status, one.run.status) << what;
    for (std::size_t f = 0; f < many.files.size(); ++f)
        EXPECT_EQ(many.files[f], one.files[f]) << what << ", " << result_files[f];
}

TEST(ParallelPasses, RandomFilesGiveTheBytesOfOneThread) {
    data_maker make(20261224);
    std::mt19937 random(7);
    int completed = 0;
    for (int round = 0; round < 60; ++round) {
        zanfo::test::temp_dir dir;
        const int Nc = 2 + round % 4;
        const int No = round % 4;
        zanfo::test::write_file("data.dat", make.file(Nc, 40 + round * 7, 150));
        const std::vector<std::string> args{"data.dat", std::to_string(Nc), std::to_string(No)};
        const outcome one = run_with(args, {1, 0});
        completed += one.run.status == 0;
        for (const unsigned threads : {2u, 3u, 8u}) {
            const std::size_t piece_size = 1 + random() % 40;
            const std::string what = "round " + std::to_string(round) + ", " +
                                     std::to_string(threads) + " threads, pieces of " +
                                     std::to_string(piece_size);
            expect_same(one, run_with(args, {threads, piece_size}), what);
            if (HasFailure()) return;
        }
    }
    // Most files end in a fit, so that both passes and every file are compared.
    EXPECT_GT(completed, 20);
}

// Many pieces of a realistic size on many lanes of the sums: long files at
// every order up to the largest term counts.
TEST(ParallelPasses, LongFilesOnManyThreads) {
    data_maker make(99);
    struct shape {
        int Nc;
        int No;
    };
    for (const shape s : {shape{2, 1}, shape{3, 3}, shape{5, 4}, shape{4, 6}, shape{2, 20}}) {
        zanfo::test::temp_dir dir;
        zanfo::test::write_file("data.dat", make.file(s.Nc, 20000, 1000000));
        const std::vector<std::string> args{"data.dat", std::to_string(s.Nc), std::to_string(s.No)};
        const outcome one = run_with(args, {1, 0});
        ASSERT_EQ(one.run.status, 0) << one.run.console;
        for (const unsigned threads : {3u, 15u})
            expect_same(one, run_with(args, {threads, 4096}),
                        "Nc " + std::to_string(s.Nc) + " No " + std::to_string(s.No) + ", " +
                            std::to_string(threads) + " threads");
    }
}

// Lines of a few characters give a first-pass piece more observations than
// its room for term values holds: those behind the room go to the sums as
// values, after the rows, and the bytes stay those of one thread.
TEST(ParallelPasses, DensePiecesOverflowTheRoomForTerms) {
    std::mt19937 random(11);
    for (const int Nc : {3, 5}) {
        zanfo::test::temp_dir dir;
        std::string text;
        for (int i = 0; i < 60000; ++i) {
            for (int c = 0; c < Nc; ++c) {
                text += static_cast<char>('0' + random() % 10);
                text += c + 1 < Nc ? ' ' : '\n';
            }
        }
        zanfo::test::write_file("data.dat", text);
        const std::vector<std::string> args{"data.dat", std::to_string(Nc), Nc == 3 ? "3" : "4"};
        const outcome one = run_with(args, {1, 0});
        ASSERT_EQ(one.run.status, 0) << one.run.console;
        for (const unsigned threads : {2u, 6u})
            expect_same(one, run_with(args, {threads, 0}),
                        "Nc " + std::to_string(Nc) + ", " + std::to_string(threads) + " threads");
    }
}

// The thread count from the environment, as the manual page gives it, and
// a value that cannot be used said on standard error.
TEST(ParallelPasses, ThreadsFromTheEnvironment) {
    zanfo::test::temp_dir dir;
    data_maker make(5);
    zanfo::test::write_file("data.dat", make.file(3, 3000, 1000000));
    const std::vector<std::string> args{zanfo::test::zanfo_binary, "data.dat", "3", "2"};
    const auto one = zanfo::test::run_program(args, {"ZANFO_THREADS=1"});
    ASSERT_EQ(one.status, 0) << one.out;
    const std::string out_one = read_file("ZANFO.OUT");
    for (const char* setting : {"ZANFO_THREADS=4", "ZANFO_THREADS=256"}) {
        const auto many = zanfo::test::run_program(args, {setting});
        EXPECT_EQ(many.out, one.out) << setting;
        EXPECT_EQ(many.err, one.err) << setting;
        EXPECT_EQ(read_file("ZANFO.OUT"), out_one) << setting;
    }
    for (const char* setting : {"ZANFO_THREADS=0", "ZANFO_THREADS=many", "ZANFO_THREADS=1000"}) {
        const auto unused = zanfo::test::run_program(args, {setting});
        EXPECT_EQ(unused.out, one.out) << setting;
        EXPECT_EQ(unused.err.rfind("zanfo: ZANFO_THREADS=", 0), 0u)
            << setting << ": " << unused.err;
        // One line more, first: the setting that was not used.
        EXPECT_EQ(unused.err.substr(unused.err.find('\n') + 1), one.err) << setting;
    }
}

} // namespace
