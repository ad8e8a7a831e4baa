#include "input/line_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using zanfo::byte_range;
using zanfo::line_reader;
using zanfo::line_status;

// A file of the test's bytes, open for reading while the object lives.
struct open_file {
    explicit open_file(const std::string& bytes) {
        zanfo::test::write_file("data.txt", bytes);
        fd = ::open("data.txt", O_RDONLY);
        EXPECT_GE(fd, 0);
        size = bytes.size();
    }
    ~open_file() { ::close(fd); }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    int fd = -1;
    std::uint64_t size = 0;
};

std::vector<std::string> read_all(line_reader& reader) {
    std::vector<std::string> lines;
    std::string_view line;
    line_status status;
    while ((status = reader.read_line(line)) == line_status::line) {
        lines.emplace_back(line);
        EXPECT_EQ(line.data()[line.size()], '\0') << "no NUL behind line " << lines.size();
    }
    EXPECT_EQ(status, line_status::end_of_data);
    return lines;
}

// The whole file as one range; expected_size as the file's size would have
// it when it was opened, which may differ from what it is now.
std::vector<std::string> lines_of(const std::string& bytes, std::int64_t size_error = 0) {
    zanfo::test::temp_dir dir;
    const open_file file(bytes);
    line_reader reader;
    reader.start(file.fd, byte_range{},
                 static_cast<std::uint64_t>(static_cast<std::int64_t>(file.size) + size_error));
    return read_all(reader);
}

using lines = std::vector<std::string>;
const std::string c126(126, 'a');
const std::string c127(127, 'b');

struct reader_case {
    const char* name;
    std::string bytes;
    lines expected;
};
const reader_case reader_cases[] = {
    {"empty file", "", {}},
    {"LF lines", "1 2\n3 4\n", {"1 2", "3 4"}},
    {"CR LF is one line end", "1 2\r\n3 4\r\n", {"1 2", "3 4"}},
    {"lone CR is a character", "1\r2\n", {"1\r2"}},
    {"CR CR LF keeps one CR", "1\r\r\n", {"1\r"}},
    {"empty lines are lines", "\n\r\n\n", {"", "", ""}},
    {"Ctrl-Z ends the text",
     "1 2\n\x1a"
     "3 4\n",
     {"1 2"}},
    {"Ctrl-Z inside a line", "1 2\x1a 3\n4\n", {"1 2"}},
    {"Ctrl-Z first",
     "\x1a"
     "1 2\n",
     {}},
    {"last line without line end", "1 2\n3 4", {"1 2", "3 4"}},
    {"last line of 126 without line end", c126, {c126}},
    {"last line of 127 without line end", c127, {c127.substr(0, 126)}},
    {"126 characters fit", c126 + "\n2\n", {c126, "2"}},
    {"126 characters and CR LF fit", c126 + "\r\n2\n", {c126, "2"}},
    {"127 characters are cut", c127 + "\n2\n", {c127.substr(0, 126), "2"}},
    {"200 characters are cut",
     std::string(200, 'c') + "\r\nnext\r\n",
     {std::string(126, 'c'), "next"}},
    {"NUL first ends the data", std::string("1\n\0 2\n3\n", 8), {"1"}},
    {"NUL inside ends the line only", std::string("1 2\0 9\n3 4\n", 11), {"1 2", "3 4"}},
    {"NUL stops the discard of a long line",
     std::string(130, 'd') + std::string("\0x\n", 3),
     {std::string(126, 'd'), "x"}},
};

TEST(LineReader, LineRules) {
    for (const auto& c : reader_cases) EXPECT_EQ(lines_of(c.bytes), c.expected) << c.name;
}

// The size taken when the file was opened only sizes the reads: a file that
// grew or shrank since still reads as it is now.
TEST(LineReader, SizeAtOpenOnlySizesTheReads) {
    for (const auto& c : reader_cases)
        for (const std::int64_t error : {-1000, -5, -1, 1, 7, 5000}) {
            if (static_cast<std::int64_t>(c.bytes.size()) + error < 0) continue;
            EXPECT_EQ(lines_of(c.bytes, error), c.expected) << c.name << ", size off by " << error;
        }
}

TEST(LineReader, LinesAcrossBlockBoundaries) {
    // Lines of every length up to 130, CR LF ends, so that block ends fall
    // at every position of a line, between CR and LF included.
    std::string bytes;
    lines expected;
    for (int round = 0; bytes.size() < (std::size_t{3} << 20); ++round) {
        const auto length = static_cast<std::size_t>(round % 131);
        std::string line(length, static_cast<char>('a' + round % 26));
        bytes += line + "\r\n";
        expected.push_back(line.substr(0, 126));
    }
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST(LineReader, LineLongerThanABlock) {
    const std::string huge(5u << 20, '7');
    EXPECT_EQ(lines_of(huge + "\n1 2\n"), (lines{huge.substr(0, 126), "1 2"}));
    EXPECT_EQ(lines_of(huge), (lines{huge.substr(0, 126)}));
}

// The lines of a file read piece after piece, as the passes read it, up to the end of the data.
std::vector<std::string> piece_lines_of(const std::string& bytes, std::size_t piece_size) {
    zanfo::test::temp_dir dir;
    zanfo::test::write_file("data.txt", bytes);
    const open_file file(bytes);
    std::vector<std::string> read;
    line_reader piece;
    // Every piece past the end of the file is empty; the end of the data
    // comes before them.
    const std::uint64_t pieces = bytes.size() / piece_size + 2;
    std::string_view line;
    for (std::uint64_t k = 0; k < pieces; ++k) {
        piece.start(file.fd, zanfo::piece_range(k, piece_size), file.size);
        line_status status;
        while ((status = piece.read_line(line)) == line_status::line) {
            read.emplace_back(line);
            EXPECT_EQ(line.data()[line.size()], '\0') << "no NUL behind line " << read.size();
        }
        if (status == line_status::end_of_data) break;
        EXPECT_EQ(status, line_status::end_of_range);
        EXPECT_LT(k + 1, pieces) << "no end of the data";
    }
    return read;
}

const std::size_t piece_sizes[] = {1, 2, 3, 5, 64, 126, 127, 128, 129, 200, 4096};

TEST(LinePieces, PiecesGiveTheReadersLines) {
    for (const auto& c : reader_cases)
        for (const std::size_t size : piece_sizes)
            EXPECT_EQ(piece_lines_of(c.bytes, size), c.expected)
                << c.name << ", pieces of " << size;
}

// Random files of the bytes that steer the reader, in runs that make long
// lines, CR LF pairs and NULs fall on every side of a piece's border.
TEST(LinePieces, RandomFilesInAnyPieceSize) {
    std::mt19937 random(20261224);
    const char alphabet[] = {'1', ' ', ',', '\n', '\r', '\0', '\x1a', '*', '$', '-'};
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const std::size_t target = random() % 2000;
        while (bytes.size() < target) {
            const char c = alphabet[random() % sizeof alphabet];
            // Ctrl-Z seldom, so that most files go on past the first piece.
            if (c == '\x1a' && random() % 8 != 0) continue;
            const std::size_t run = random() % 4 == 0 ? random() % 300 : 1;
            bytes.append(run, c == '\r' && random() % 2 ? '\r' : c);
            if (c == '\r') bytes += '\n';
        }
        const auto expected = lines_of(bytes);
        for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{130},
                                       static_cast<std::size_t>(1 + random() % 700)})
            ASSERT_EQ(piece_lines_of(bytes, size), expected)
                << "round " << round << ", pieces of " << size;
    }
}

// A piece that starts past the end of the file (one that shrank since its
// size was taken) ends the data, so that no schedule waits for more pieces.
TEST(LinePieces, PiecePastTheEndEndsTheData) {
    zanfo::test::temp_dir dir;
    const open_file file("1 2\n3 4\n");
    line_reader piece;
    std::string_view line;
    for (const std::uint64_t k : {3u, 10u, 1000000u}) {
        piece.start(file.fd, zanfo::piece_range(k, 4), 1u << 30);
        EXPECT_EQ(piece.read_line(line), line_status::end_of_data) << "piece " << k;
        EXPECT_EQ(piece.end_of_data_kind(), zanfo::data_end::end_of_file);
    }
    // Within the file, a piece without a line of its own is only over.
    piece.start(file.fd, zanfo::piece_range(1, 2), file.size);
    EXPECT_EQ(piece.read_line(line), line_status::end_of_range);
}

// What a pass reports beside the lines: where a cut falls and what it
// takes, a NUL that ends a line, and what ended the data.
struct line_facts {
    bool cut;
    std::string cut_text;
    std::size_t nul_column;
};
struct facts_case {
    const char* name;
    std::string bytes;
    std::vector<line_facts> lines;
    zanfo::data_end end;
    std::int64_t end_offset;
};
const std::string c124(124, '1');
const facts_case facts_cases[] = {
    {"plain lines",
     "1 2\n3 4\n",
     {{false, "", 0}, {false, "", 0}},
     zanfo::data_end::end_of_file,
     8},
    {"cut inside a number",
     c124 + " 1.25e+02 9\r\nnext\n",
     {{true, ".25e+02 9", 0}, {false, "", 0}},
     zanfo::data_end::end_of_file,
     142},
    {"cut text is bounded",
     c126 + std::string(40, 'z') + "\n",
     {{true, std::string(zanfo::cut_text_room, 'z'), 0}},
     zanfo::data_end::end_of_file,
     167},
    {"NUL inside a line",
     std::string("1 2\0 9\n3\n", 9),
     {{false, "", 4}, {false, "", 0}},
     zanfo::data_end::end_of_file,
     9},
    {"NUL at a line start",
     std::string("1 2\n\0\0\n5 6\n", 11),
     {{false, "", 0}},
     zanfo::data_end::nul_line,
     4},
    {"Ctrl-Z",
     "1 2\n3 4\n\x1a"
     "5 6\n",
     {{false, "", 0}, {false, "", 0}},
     zanfo::data_end::ctrl_z,
     8},
};

TEST(LineReader, WhatItKnowsOfEachLine) {
    for (const auto& c : facts_cases) {
        zanfo::test::temp_dir dir;
        const open_file file(c.bytes);
        line_reader reader;
        reader.start(file.fd, byte_range{}, file.size);
        std::string_view line;
        for (const line_facts& expected : c.lines) {
            ASSERT_EQ(reader.read_line(line), line_status::line) << c.name;
            EXPECT_EQ(reader.line_was_cut(), expected.cut) << c.name;
            EXPECT_EQ(reader.cut_text(), expected.cut ? expected.cut_text : reader.cut_text())
                << c.name;
            EXPECT_EQ(reader.nul_column(), expected.nul_column) << c.name;
        }
        ASSERT_EQ(reader.read_line(line), line_status::end_of_data) << c.name;
        EXPECT_EQ(reader.end_of_data_kind(), c.end) << c.name;
        EXPECT_EQ(reader.end_of_data_offset(), c.end_offset) << c.name;
    }
}

} // namespace
