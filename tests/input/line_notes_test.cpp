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

// The lines from..to-1 of lines, numbered from the start of the file or,
// with from_piece, from their own first line, as a piece of the parallel
// passes numbers them.
std::vector<numbered_line> piece_of(const std::vector<numbered_line>& lines, std::ptrdiff_t from,
                                    std::ptrdiff_t to, bool from_piece) {
    std::vector<numbered_line> piece(lines.begin() + from, lines.begin() + to);
    if (from_piece)
        for (numbered_line& line : piece) line.number -= from;
    return piece;
}

// Another thread count shares the lines out otherwise; the first line of a
// kind must stay the one reported, whether the pieces count their lines
// from the file's start or from their own.
TEST(LineNotes, PiecesCombineInFileOrder) {
    std::mt19937_64 random(1213);
    for (int round = 0; round < 50; ++round) {
        const auto lines = random_lines(random, 120);
        const int Nc = 2 + round % 4;
        const std::string whole = report_of(notes_of(lines, Nc, false));
        for (const bool from_piece : {false, true}) {
            for (std::ptrdiff_t cut_a = 0; cut_a <= std::ssize(lines); cut_a += 17) {
                for (std::ptrdiff_t cut_b = cut_a; cut_b <= std::ssize(lines); cut_b += 29) {
                    const auto a = piece_of(lines, 0, cut_a, from_piece);
                    const auto b = piece_of(lines, cut_a, cut_b, from_piece);
                    const auto c = piece_of(lines, cut_b, std::ssize(lines), from_piece);
                    data_notes first = notes_of(a, Nc, false);
                    data_notes second = notes_of(b, Nc, false);
                    // c follows b, which starts at cut_a: within second, c's
                    // lines start at cut_b - cut_a.
                    zanfo::add_later(second, notes_of(c, Nc, false),
                                     from_piece ? cut_b - cut_a : 0);
                    zanfo::add_later(first, second, from_piece ? cut_a : 0);
                    ASSERT_EQ(report_of(first), whole)
                        << "round " << round << ", pieces at " << cut_a << " and " << cut_b
                        << (from_piece ? ", counted from each piece" : "");
                }
            }
        }
    }
}

// Files cut where it matters: a kind first met in a later piece, a kind in
// both pieces, the line count that the others are held to set by one piece
// and broken in the next, empty pieces. Noting the pieces apart, each from
// its own line 1, and adding them in order must report what one run over
// the file reports.
struct pieces_case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::ptrdiff_t> starts; // the first line of each piece after the first, from 0
};
const pieces_case pieces_cases[] = {
    {"a note first met in the second piece", {"1 2", "2 3", "3 4", "4 5 6", "5 6"}, {3}},
    {"the same kind in both pieces", {"1 2 7", "2 3", "3 4 7", "4 5 7"}, {2}},
    {"every kind, one line a piece",
     {"1 2", "1 2 3", "1,,2", "1 2kg", "1 2", "3 4 5", "1 2\t,5", "7 8"},
     {1, 2, 3, 4, 5, 6, 7}},
    // A comment does not scan: it counts, but is not noted.
    {"the first data line after pieces of comments", {"* a", "* b", "1 2 3", "4 5"}, {1, 2, 3}},
    {"empty pieces between", {"1 2", "3 4 5", "6 7", "8 9 10 11"}, {1, 1, 1, 3, 4}},
};

TEST(LineNotes, PiecesCountedFromTheirStartReportAsOneRun) {
    for (const pieces_case& c : pieces_cases) {
        std::vector<numbered_line> lines;
        for (const std::string& text : c.lines) lines.push_back({std::ssize(lines) + 1, text});
        for (int Nc = 2; Nc <= 3; ++Nc) {
            const std::string whole = report_of(notes_of(lines, Nc, false));
            std::vector<std::ptrdiff_t> starts = {0};
            starts.insert(starts.end(), c.starts.begin(), c.starts.end());
            starts.push_back(std::ssize(lines));
            data_notes notes;
            for (std::size_t p = 0; p + 1 < starts.size(); ++p)
                zanfo::add_later(
                    notes, notes_of(piece_of(lines, starts[p], starts[p + 1], true), Nc, false),
                    starts[p]);
            EXPECT_EQ(report_of(notes), whole) << c.name << ", Nc " << Nc;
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
