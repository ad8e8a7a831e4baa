// The notes on accepted data lines as a pass gathers them: a plain line may
// skip the closer look only when that look would find nothing, and notes
// gathered in pieces combine to what one pass in file order reports.
#include "input/line_notes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/scan_number.hpp"

namespace {

using zanfo::data_notes;
using zanfo::line_context;

struct numbered_line {
    std::int64_t number;
    std::string text;
};

// Notes on the accepted ones of lines, through the gate of the passes or,
// with every_line_closely, all through the closer look.
data_notes notes_of(const std::vector<numbered_line>& lines, int Nc, bool every_line_closely) {
    data_notes notes;
    const zanfo::slot_mask needed = zanfo::needed_slots(Nc);
    for (const numbered_line& line : lines) {
        double Y = 0.0;
        std::array<double, 4> X{};
        zanfo::short_decimal Y_text;
        // c_str() puts the NUL behind the text that the terminated scan wants.
        const std::string_view text(line.text.c_str(), line.text.size());
        const zanfo::slot_mask scanned = zanfo::scan_terminated_data_line(text, Y, X, Y_text);
        if ((scanned & needed) != needed) continue;
        if (every_line_closely)
            zanfo::note_data_line(notes, line.number, text, Nc, line_context{});
        else
            zanfo::note_line(notes, line.number, text, Nc, line_context{}, scanned);
    }
    return notes;
}

std::string report_of(const data_notes& notes) {
    std::ostringstream errors;
    zanfo::report_notes(notes, errors);
    return errors.str();
}

std::vector<numbered_line> random_lines(std::mt19937_64& random, std::size_t count) {
    // Digits, the parts of a number, the gaps, and what stops a scan.
    static const char alphabet[] = "0123456789012345.-+eE,,  \t\t;x:\r";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2), length(0, 24);
    std::vector<numbered_line> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n) text += alphabet[pick(random)];
        lines.push_back({static_cast<std::int64_t>(i + 1), text});
    }
    return lines;
}

// The fast gate of the passes must never hide a note.
TEST(LineNotes, PlainLinesHideNothing) {
    std::mt19937_64 random(20261224);
    for (int round = 0; round < 400; ++round) {
        const auto lines = random_lines(random, 200);
        for (int Nc = 2; Nc <= 5; ++Nc) {
            const std::string gated = report_of(notes_of(lines, Nc, false));
            const std::string close = report_of(notes_of(lines, Nc, true));
            ASSERT_EQ(gated, close) << "seed 20261224, round " << round << ", Nc " << Nc;
        }
    }
}

// Another thread count shares the lines out otherwise; the first line of a
// kind must stay the one reported.
TEST(LineNotes, PiecesCombineInFileOrder) {
    std::mt19937_64 random(1213);
    for (int round = 0; round < 50; ++round) {
        const auto lines = random_lines(random, 120);
        const int Nc = 2 + round % 4;
        const std::string whole = report_of(notes_of(lines, Nc, false));
        for (std::ptrdiff_t cut_a = 0; cut_a <= std::ssize(lines); cut_a += 17) {
            for (std::ptrdiff_t cut_b = cut_a; cut_b <= std::ssize(lines); cut_b += 29) {
                const std::vector<numbered_line> a(lines.begin(), lines.begin() + cut_a);
                const std::vector<numbered_line> b(lines.begin() + cut_a, lines.begin() + cut_b);
                const std::vector<numbered_line> c(lines.begin() + cut_b, lines.end());
                data_notes first = notes_of(a, Nc, false);
                data_notes second = notes_of(b, Nc, false);
                zanfo::add_later(second, notes_of(c, Nc, false), 0);
                zanfo::add_later(first, second, 0);
                ASSERT_EQ(report_of(first), whole)
                    << "round " << round << ", pieces at " << cut_a << " and " << cut_b;
            }
        }
    }
}

TEST(LineNotes, RepeatedFindingIsReportedOnceWithItsCount) {
    const std::vector<numbered_line> lines = {
        {2, "1 2"}, {3, "3 4 5"}, {4, "5 6"}, {6, "7 8 9"}, {7, "9 10 11"}};
    EXPECT_EQ(report_of(notes_of(lines, 2, false)),
              "zanfo: line 3: 3 numbers, but Nc 2 uses the first 2 (Y, X) and ignores the rest; "
              "Nc counts the Y column too, so for Y and 2 variables give 3 (and 2 more lines "
              "like it)\n"
              "zanfo: line 3: 3 numbers, but the first data line (line 2) has 2; a missing value "
              "in a file separated by tabs or blanks moves the values after it one column to "
              "the left (and 2 more lines like it)\n");
}

} // namespace
