// A part's sums: byte ranges cut anywhere take each line once, joined in
// order they give the counts, ranges and notes of one pass, a part's bits
// do not depend on its threads, and the bytes come back as they went.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/part_sums.hpp"
#include "support/temp_dir.hpp"

namespace {

// Taken from a default range, so that it stays equal to the end a data_part has when its range is
// not set.
constexpr std::uint64_t to_end = zanfo::byte_range{}.end;

// Lines of every kind a note is made of, a comment and a short last line.
const char* const data = "* heading\n"
                         "1.5 2.385 0.25\n"
                         "2.25 3.5 1.125 9\n" // one number more than Nc uses
                         "3.125 4.75,,2\n"    // an empty field
                         "4 5.5 3.25\n"
                         "* -9999 = missing\n"
                         "5.75 6.125 4.5\n"
                         "6.5 7 5.25\n";

// Reads data.txt by a relative path, so the calling test must hold a temp_dir and have written the
// file first. The 3 and 1 are the same pair that the fit_basis below begins with.
zanfo::part_sums part(std::uint64_t begin, std::uint64_t end, unsigned threads = 1) {
    zanfo::data_part p;
    p.path = "data.txt";
    p.range = {begin, end};
    return zanfo::first_pass_of_part(p, 3, 1, threads);
}

TEST(PartSums, RangesCutAnywhereJoinToOnePass) {
    zanfo::test::temp_dir dir;
    zanfo::test::write_file("data.txt", data);
    const zanfo::part_sums whole = part(0, to_end);
    ASSERT_FALSE(whole.failure);
    EXPECT_EQ(whole.lines, 8);
    EXPECT_EQ(whole.points, 6);
    const std::uint64_t size = std::string(data).size();
    // The data are 111 bytes, and the first cut falls on each offset from 0 to 111. Byte 12, for
    // example, lies inside the second line, which must still be counted by exactly one part. Where
    // second equals cut the middle part is empty, and at 0 and 111 an outer part is empty too.
    for (std::uint64_t cut = 0; cut <= size; ++cut)
        for (std::uint64_t second = cut; second <= size; second += 7) {
            SCOPED_TRACE("cuts at " + std::to_string(cut) + " and " + std::to_string(second));
            zanfo::part_sums joined = part(0, cut);
            // Parts are joined in file order, since line numbers and notes depend on what came
            // before.
            zanfo::add_later(joined, part(cut, second));
            zanfo::add_later(joined, part(second, to_end));
            EXPECT_EQ(joined.lines, whole.lines);
            EXPECT_EQ(joined.points, whole.points);
            EXPECT_EQ(joined.ranges.Xhi, whole.ranges.Xhi);
            EXPECT_EQ(joined.ranges.Ylo, whole.ranges.Ylo);
            EXPECT_EQ(zanfo::to_bytes(joined.notes), zanfo::to_bytes(whole.notes));
            EXPECT_EQ(joined.missing.line, 6);
            EXPECT_EQ(joined.missing.count, 1U);
            EXPECT_EQ(joined.missing.values[0], -9999.0);
            // Sums grouped by other cuts may round differently, so these are compared within 1e-14
            // of their size, while the counts, ranges and notes above must be equal. An entry of 0
            // would allow no difference.
            for (std::size_t i = 0; i < whole.triangle.size(); ++i)
                EXPECT_NEAR(joined.triangle[i], whole.triangle[i],
                            1e-14 * std::fabs(whole.triangle[i]));
        }
}

TEST(PartSums, ThreadsOfAPartChangeNoBit) {
    zanfo::test::temp_dir dir;
    std::string text;
    // Each line has at least 27 bytes, so the file is longer than 540,000 bytes and the range from
    // 1000 to 300000 begins and ends inside it.
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(0.5 + 1.25 * i) + " " + std::to_string(2.385 * (i % 97)) + " " +
                std::to_string(0.125 * (i % 31)) + "\n";
    zanfo::test::write_file("data.txt", text);
    const std::string one = zanfo::to_bytes(part(1000, 300000, 1));
    // Equal bytes require that the order of additions be the same on four threads as on one, since
    // another grouping could change the last bits.
    EXPECT_EQ(zanfo::to_bytes(part(1000, 300000, 4)), one);
}

TEST(PartSums, BytesComeBackAndOthersAreRefused) {
    zanfo::test::temp_dir dir;
    zanfo::test::write_file("data.txt", data);
    // Besides the whole file, a part from byte 20 to 60, both inside a line, is sent through.
    for (const zanfo::part_sums& sums : {part(0, to_end), part(20, 60)}) {
        const std::string bytes = zanfo::to_bytes(sums);
        // Writing the object again and comparing bytes covers each field that is written, without
        // naming them here.
        EXPECT_EQ(zanfo::to_bytes(zanfo::part_sums_from(bytes)), bytes);
        // One byte too few, one too many, and bytes of another kind of record must each be refused
        // rather than read in part.
        EXPECT_THROW(zanfo::part_sums_from(bytes.substr(0, bytes.size() - 1)),
                     std::invalid_argument);
        EXPECT_THROW(zanfo::part_sums_from(bytes + "x"), std::invalid_argument);
        EXPECT_THROW(zanfo::part_comparison_from(bytes), std::invalid_argument);
    }
    // A second pass's candidate lines come back whole, in the fit's columns.
    const zanfo::part_sums whole = part(0, to_end);
    // No fit is run: the three coefficients are fixed numbers, while ranges, point count and bars
    // come from the first pass over the same data.
    zanfo::fit_basis basis{3, 1, {1.0, 0.5, 0.25}, whole.ranges, whole.points, 0.0, whole.bars};
    zanfo::data_part p;
    p.path = "data.txt";
    const zanfo::part_comparison compared = zanfo::comparison_pass_of_part(p, basis, 6, "", 1);
    ASSERT_FALSE(compared.failure);
    // All six points are kept as candidates, so index 5 below is the last one held.
    EXPECT_EQ(compared.watch.lo[2].size, 6U);
    const std::string bytes = zanfo::to_bytes(compared);
    const zanfo::part_comparison again = zanfo::part_comparison_from(bytes);
    EXPECT_EQ(zanfo::to_bytes(again), bytes);
    // The columns beyond the fit's hold what the reader left there.
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(again.watch.lo[2].at[5].values[c], compared.watch.lo[2].at[5].values[c]);
    EXPECT_EQ(again.watch.worst[0].line, compared.watch.worst[0].line);
    EXPECT_THROW(zanfo::part_comparison_from(bytes.substr(0, bytes.size() - 1)),
                 std::invalid_argument);
    EXPECT_EQ(zanfo::to_bytes(zanfo::fit_basis_from(zanfo::to_bytes(basis))),
              zanfo::to_bytes(basis));
    // A file that cannot be opened is reported in the result and not thrown, so the failure has to
    // survive the way through bytes as well.
    zanfo::data_part missing;
    missing.path = "missing.txt";
    const zanfo::part_sums failed = zanfo::first_pass_of_part(missing, 3, 1, 1);
    ASSERT_TRUE(failed.failure);
    EXPECT_EQ(failed.failure->message, "can't open data file");
    const zanfo::part_sums back = zanfo::part_sums_from(zanfo::to_bytes(failed));
    ASSERT_TRUE(back.failure);
    EXPECT_EQ(back.failure->reason, failed.failure->reason);
}

} // namespace
