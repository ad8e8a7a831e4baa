/*
 * Pins how raw file bytes become the lines that data_reader hands out. Most tests write bytes to a
 * temporary file, read it to the end through read_all and compare the lines with those expected.
 * Covered are line ends, the cut at 126 characters, NUL and Ctrl-Z, lines across block ends, and a
 * second reading after rewind.
 */
#include "input/data_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using zanfo::data_reader;
using zanfo::line_status;
using zanfo::open_status;

std::vector<std::string> read_all(data_reader& reader) {
    std::vector<std::string> lines;
    std::string_view line;
    line_status status;
    while ((status = reader.read_line(line)) == line_status::line) {
        lines.emplace_back(line);
        // Looks one character past the view on purpose: the reader must keep a NUL there, also
        // behind an empty or cut line.
        EXPECT_EQ(line.data()[line.size()], '\0') << "no NUL behind line " << lines.size();
    }
    // The loop stops on any status but line, so this tells a proper end from a failure.
    EXPECT_EQ(status, line_status::end_of_data);
    return lines;
}

std::vector<std::string> lines_of(const std::string& bytes) {
    zanfo::test::temp_dir dir;
    zanfo::test::write_file("data.txt", bytes);
    data_reader reader;
    EXPECT_EQ(reader.open("data.txt"), open_status::ok);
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
// Bytes holding a NUL are given with their length, as a plain literal would stop there. Literals
// are split after \x1a because a following digit would join the escape. A NUL within the first 126
// characters drops the rest of its line, but one met while discarding an overlong line ends the
// discard, so "x" comes out as a line.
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

TEST(DataReader, LineRules) {
    for (const auto& c : reader_cases) EXPECT_EQ(lines_of(c.bytes), c.expected) << c.name;
}

TEST(DataReader, LinesAcrossBlockBoundaries) {
    // Lines of every length up to 130, CR LF ends, so that block ends fall
    // at every position of a line, between CR and LF included.
    std::string bytes;
    lines expected;
    for (int round = 0; bytes.size() < (std::size_t{3} << 20); ++round) {
        // Lengths run from 0 to 130, so the last four of each cycle are also cut.
        const auto length = static_cast<std::size_t>(round % 131);
        std::string line(length, static_cast<char>('a' + round % 26));
        bytes += line + "\r\n";
        expected.push_back(line.substr(0, 126));
    }
    EXPECT_EQ(lines_of(bytes), expected);
}

TEST(DataReader, LineLongerThanABlock) {
    const std::string huge(5u << 20, '7');
    EXPECT_EQ(lines_of(huge + "\n1 2\n"), (lines{huge.substr(0, 126), "1 2"}));
    // The file ends during the discard: the cut line still comes out, with no empty line after it.
    EXPECT_EQ(lines_of(huge), (lines{huge.substr(0, 126)}));
}

TEST(DataReader, RewindReadsTheSameLines) {
    zanfo::test::temp_dir dir;
    std::string bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += std::to_string(i) + " " + std::to_string(i * 3) + "\r\n";
    zanfo::test::write_file("data.txt", bytes);
    data_reader reader;
    ASSERT_EQ(reader.open("data.txt"), open_status::ok);
    const lines first = read_all(reader);
    // Rewinding happens after the end was reported, so it must also undo that state.
    ASSERT_TRUE(reader.rewind());
    EXPECT_EQ(read_all(reader), first);
    // Without the count, two readings cut short alike would pass.
    EXPECT_EQ(first.size(), 100000u);
}

TEST(DataReader, RefusesWhatCannotBeReadTwice) {
    zanfo::test::temp_dir dir;
    data_reader reader;
    EXPECT_EQ(reader.open("missing.txt"), open_status::failed);
    EXPECT_EQ(reader.open("."), open_status::failed);
    EXPECT_EQ(reader.open("/dev/null"), open_status::failed);
}

} // namespace
