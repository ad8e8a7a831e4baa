#include "input/data_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace {

using zanfo::data_file;
using zanfo::open_status;

TEST(DataFile, RefusesWhatCannotBeReadTwice) {
    zanfo::test::temp_dir dir;
    data_file reader;
    EXPECT_EQ(reader.open("missing.txt"), open_status::failed);
    EXPECT_EQ(reader.error(), ENOENT);
    EXPECT_STREQ(reader.not_regular_kind(), "");
    EXPECT_EQ(reader.open("."), open_status::failed);
    EXPECT_STREQ(reader.not_regular_kind(), "a directory");
    EXPECT_EQ(reader.open("/dev/null"), open_status::failed);
    EXPECT_STREQ(reader.not_regular_kind(), "a character device");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    EXPECT_EQ(reader.open("fifo"), open_status::failed); // and does not wait for a writer
    EXPECT_STREQ(reader.not_regular_kind(), "a pipe");
}

// The rest after an end mark deep in a large file, measured from its offset.
TEST(DataFile, RestAfterAnEndDeepInTheFile) {
    zanfo::test::temp_dir dir;
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes += std::to_string(i) + " 1.5\r\n";
    const auto before = static_cast<std::int64_t>(bytes.size());
    bytes += "\x1a";
    bytes += "tail 1\n\n  \t\r\ntail 2";
    zanfo::test::write_file("data.txt", bytes);
    data_file reader;
    ASSERT_EQ(reader.open("data.txt"), open_status::ok);
    const zanfo::file_rest rest = reader.rest_from(before + 1);
    EXPECT_EQ(rest.bytes, 19);
    EXPECT_EQ(rest.text_lines, 2); // blank lines hold no text
    EXPECT_EQ(reader.rest_from(before + 1, true).text_lines, 1);
    EXPECT_EQ(reader.rest_from(before + 7, true).text_lines, 1); // past blank lines to "tail 2"
    EXPECT_EQ(reader.rest_from(before + 20, true).text_lines, 0);
}

TEST(DataFile, StampShowsAnAppend) {
    zanfo::test::temp_dir dir;
    zanfo::test::write_file("data.txt", "1 2\n");
    data_file reader;
    ASSERT_EQ(reader.open("data.txt"), open_status::ok);
    EXPECT_EQ(reader.stamp_now(), reader.stamp_at_open());
    EXPECT_EQ(reader.stamp_at_open().size, 4);
    std::FILE* f = std::fopen("data.txt", "ab");
    std::fputs("3 4\n", f);
    std::fclose(f);
    ASSERT_TRUE(reader.stamp_now().has_value());
    EXPECT_EQ(reader.stamp_now()->size, 8);
    EXPECT_NE(reader.stamp_now(), reader.stamp_at_open());
}

// The identity is the open file's: a file put in its name's place later is
// another file, which a result file may replace.
TEST(DataFile, IdentityIsTheOpenFiles) {
    zanfo::test::temp_dir dir;
    zanfo::test::write_file("data.txt", "1 2\n");
    data_file reader;
    ASSERT_EQ(reader.open("data.txt"), open_status::ok);
    const auto opened = reader.identity();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(zanfo::is_same_file(opened, "data.txt"));
    std::filesystem::rename("data.txt", "moved.txt");
    zanfo::test::write_file("data.txt", "3 4\n");
    EXPECT_FALSE(zanfo::is_same_file(reader.identity(), "data.txt"));
    EXPECT_TRUE(zanfo::is_same_file(reader.identity(), "moved.txt"));
}

// A note on the rest of the file reads a bounded part of it: the bytes
// come from the file's size, the lines counted are the least it holds.
TEST(DataFile, RestIsReadOnlyInPart) {
    zanfo::test::temp_dir dir;
    std::string bytes(static_cast<std::size_t>(zanfo::rest_read_limit), '\n');
    bytes += "text after the part read\n";
    bytes += std::string(1000, '\0');
    zanfo::test::write_file("data.txt", "1 2\n" + bytes);
    data_file reader;
    ASSERT_EQ(reader.open("data.txt"), open_status::ok);
    const zanfo::file_rest rest = reader.rest_from(4);
    EXPECT_FALSE(rest.counted);
    EXPECT_EQ(rest.bytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(rest.text_lines, 0);
    EXPECT_FALSE(reader.rest_from(4, true).counted); // so no one may say no text follows
    const zanfo::file_rest near = reader.rest_from(4 + zanfo::rest_read_limit);
    EXPECT_TRUE(near.counted);
    EXPECT_EQ(near.text_lines, 1);
}

// Binary is a start with NULs among many control bytes: a FORTRAN file of
// records, a zip archive. Not UTF-16 text, not a coloured log, not a text
// with a stray NUL or two.
TEST(DataFile, TellsABinaryFileFromText) {
    std::string records;
    for (int r = 0; r < 10; ++r)
        records += std::string("\x10\0\0\0", 4) + std::string(16, static_cast<char>(0x3F + r)) +
                   std::string("\x10\0\0\0", 4);
    std::string utf16;
    for (const char c : std::string("1.5 2.5\r\n3.5 4.5\r\n")) utf16 += std::string{c, '\0'};
    std::string log;
    for (int i = 0; i < 20; ++i) log += "\x1b[32m" + std::to_string(i) + " 2.5\x1b[0m\n";
    const struct {
        const char* name;
        std::string bytes;
        bool binary;
    } cases[] = {
        {"FORTRAN records", records, true},
        {"zip archive", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + std::string(60, '\x01'),
         true},
        {"UTF-16 text", std::string("\xFF\xFE", 2) + utf16, false},
        {"UTF-16 text without a mark", utf16, false},
        {"coloured log", log, false},
        {"text with a stray NUL", "1 2\n3 4\n" + std::string(1, '\0') + "5 6\n", false},
        {"plain text", "1 2\n3 4\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        zanfo::test::temp_dir dir;
        zanfo::test::write_file("data.txt", c.bytes);
        data_file reader;
        ASSERT_EQ(reader.open("data.txt"), open_status::ok);
        EXPECT_EQ(zanfo::looks_binary(reader.look_at_start()), c.binary) << c.name;
    }
}

// The lines after a place that begin with a mark, as a refusal counts them.
TEST(DataFile, CountsTheLinesThatBeginWithAMark) {
    zanfo::test::temp_dir dir;
    zanfo::test::write_file("data.txt", "# a\n1 2\n# b\n#c\n x #\n##\n//\n");
    data_file reader;
    ASSERT_EQ(reader.open("data.txt"), open_status::ok);
    EXPECT_EQ(reader.rest_from(4, false, "#").marked_lines, 3);
    EXPECT_EQ(reader.rest_from(0, false, "#").marked_lines, 4);
    EXPECT_EQ(reader.rest_from(0, false, "//").marked_lines, 1);
    EXPECT_EQ(reader.rest_from(0).marked_lines, 0);
}

} // namespace
