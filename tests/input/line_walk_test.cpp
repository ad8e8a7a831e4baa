// The walk of a line is what the notes and the reasons of a refusal say
// about it, so it must find the numbers just where the scan does: the same
// gaps, the same slots.
#include "input/line_walk.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "input/scan_number.hpp"

namespace {

using zanfo::number_kind;

struct look {
    std::size_t at;
    std::size_t end;
    number_kind kind;
};
struct walk_case {
    const char* text;
    std::vector<look> slots;
    std::size_t stop;
};

constexpr number_kind value = number_kind::value;
constexpr number_kind none = number_kind::none;

const walk_case walk_cases[] = {
    {"1 2", {{0, 1, value}, {2, 3, value}}, 3},
    {"  1\t2", {{2, 3, value}, {4, 5, value}}, 5},
    // Two commas and the blanks around them are one gap.
    {"1 , ,2", {{0, 1, value}, {5, 6, value}}, 6},
    {"1,\t 2", {{0, 1, value}, {4, 5, value}}, 5},
    // A comma after white space ends the gap: that slot stays empty, and
    // the next one takes the comma as its gap.
    {"1\t,2", {{0, 1, value}, {2, 2, none}, {3, 4, value}}, 4},
    // Before Y only white space is a gap.
    {",1", {{0, 0, none}, {1, 2, value}}, 2},
    // A lone sign is passed; text stops every later slot.
    {"1 - 3", {{0, 1, value}, {2, 3, none}, {4, 5, value}}, 5},
    {"1 x 3", {{0, 1, value}, {2, 2, none}}, 2},
    {"5kg 2", {{0, 1, value}, {1, 1, none}}, 1},
    {"1e999 2", {{0, 5, number_kind::too_large}, {6, 7, value}}, 7},
    {"", {}, 0},
    {"   ", {{3, 3, none}}, 3},
};

TEST(LineWalk, FindsEachNumberAndWhatStoppedIt) {
    for (const walk_case& c : walk_cases) {
        const zanfo::line_walk walk = zanfo::walk_line(c.text);
        ASSERT_EQ(walk.slots.size(), c.slots.size()) << '"' << c.text << '"';
        std::size_t numbers = 0;
        for (std::size_t s = 0; s < c.slots.size(); ++s) {
            EXPECT_EQ(walk.slots[s].at, c.slots[s].at) << '"' << c.text << "\" slot " << s;
            EXPECT_EQ(walk.slots[s].end, c.slots[s].end) << '"' << c.text << "\" slot " << s;
            EXPECT_EQ(walk.slots[s].kind, c.slots[s].kind) << '"' << c.text << "\" slot " << s;
            numbers += c.slots[s].kind == value;
        }
        EXPECT_EQ(walk.numbers, numbers) << '"' << c.text << '"';
        EXPECT_EQ(walk.stop, c.stop) << '"' << c.text << '"';
    }
}

// On any line, the first five slots of the walk hold a value exactly where
// the scan fills one.
TEST(LineWalk, AgreesWithTheScan) {
    static const char alphabet[] = "0123456789.-+eE,,  \t\t\r\v;x";
    std::mt19937_64 random(4711);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2), length(0, 30);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n) text += alphabet[pick(random)];
        double Y = 0.0;
        std::array<double, 4> X{};
        zanfo::short_decimal Y_text;
        const zanfo::slot_mask scanned =
            zanfo::scan_terminated_data_line({text.c_str(), text.size()}, Y, X, Y_text) &
            zanfo::all_slots;
        const zanfo::line_walk walk = zanfo::walk_line(text);
        zanfo::slot_mask walked = 0;
        for (std::size_t s = 0; s < 5; ++s)
            if (zanfo::has_value(walk, s)) walked |= 1u << s;
        ASSERT_EQ(walked, scanned) << '"' << text << '"';
    }
}

} // namespace
