// Which comment lines name values as missing, and which values: read as
// the data lines read numbers, so that the value named is the value of a
// line that holds it.
#include "input/missing_comment.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct comment_case {
    const char* text;
    std::vector<double> named; // empty: the line names nothing
};

const comment_case comment_cases[] = {
    {"* -9999 = missing", {-9999.0}},
    {"* daily means; missing values are written -999", {-999.0}},
    {"* NaN = -999", {-999.0}},
    {"* _FillValue = 9.96921e+36", {9.96921e+36}},
    {"* missing_value: 1e+20, _FillValue: 1e+20", {1e20, 1e20}},
    {"* NULL . -999.25 : NULL VALUE", {-999.25}},
    {"* no data: 9999.99", {9999.99}},
    {"*NODATA_value -9999", {-9999.0}},
    {"* n/a is 0", {0.0}},
    // No word that says missing, or the word inside another.
    {"* station 4, 12 readings a day", {}},
    {"* nanometres from 400 to 700", {}},
    {"* gaps filled in 2024", {}},
    {"* refill 2 bottles", {}},
    // The word and no value.
    {"* missing values are left out", {}},
    // Digits glued to a word are no value (X1, a date's parts).
    {"* X1 missing", {}},
};

TEST(MissingComment, NamesTheValuesOfACommentThatSaysMissing) {
    for (const comment_case& c : comment_cases) {
        zanfo::missing_comment note;
        zanfo::note_missing_comment(note, 3, c.text);
        ASSERT_EQ(note.count, c.named.size()) << c.text;
        EXPECT_EQ(note.line, c.named.empty() ? 0 : 3) << c.text;
        for (std::size_t i = 0; i < c.named.size(); ++i)
            EXPECT_EQ(note.values[i], c.named[i]) << c.text;
    }
}

TEST(MissingComment, TheFirstLineOfTheDataStays) {
    zanfo::missing_comment first;
    zanfo::note_missing_comment(first, 2, "* -9999 = missing");
    zanfo::note_missing_comment(first, 5, "* -999 = missing");
    EXPECT_EQ(first.line, 2);
    EXPECT_EQ(first.values[0], -9999.0);
    // Pieces in file order: an earlier one's note stays, a later one's
    // lines count on from where it begins.
    zanfo::missing_comment none;
    zanfo::missing_comment later;
    zanfo::note_missing_comment(later, 4, "* NaN = -999");
    zanfo::add_later(none, later, 100);
    EXPECT_EQ(none.line, 104);
    zanfo::add_later(first, later, 100);
    EXPECT_EQ(first.line, 2);
    EXPECT_EQ(first.values[0], -9999.0);
}

} // namespace
