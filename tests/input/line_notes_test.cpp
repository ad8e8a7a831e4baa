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

// What the passes' reader says of a line that was neither cut nor held a NUL.
struct whole_line_reader {
    [[nodiscard]] static bool line_was_cut() { return false; }
    [[nodiscard]] static std::string_view cut_text() { return {}; }
    [[nodiscard]] static std::size_t nul_column() { return 0; }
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
            zanfo::note_line(notes, line.number, text, Nc, whole_line_reader{}, scanned);
    }
    return notes;
}

// The notes as the command line shows them.
std::string report_of(const data_notes& notes) {
    zanfo::finding_sink findings;
    zanfo::report_notes(
        notes, [](std::int64_t line) { return "line " + std::to_string(line); }, findings);
    std::string text;
    for (const zanfo::finding& f : findings.all()) text += "zanfo: " + f.text + "\n";
    return text;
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

// Lines 3, 6 and 7 lack a value between Y and X (two tabs in a row): the
// shorter count is a shift there.
TEST(LineNotes, RepeatedFindingIsReportedOnceWithItsCount) {
    const std::vector<numbered_line> lines = {
        {2, "1\t2\t7"}, {3, "3\t\t5"}, {4, "5\t6\t7"}, {6, "7\t\t9"}, {7, "9\t\t11"}};
    EXPECT_EQ(report_of(notes_of(lines, 2, false)),
              "zanfo: line 2: 3 numbers, but Nc 2 uses the first 2 (Y, X) and ignores the rest; "
              "Nc counts the Y column too, so for Y and 2 variables give 3 (and 1 more line "
              "like it)\n"
              "zanfo: line 3: 2 numbers, but the first data line (line 2) has 3; a missing value "
              "in a file separated by tabs or blanks moves the values after it one column to "
              "the left (and 2 more lines like it)\n");
}

// A line with fewer numbers than the first is a shift only where it shows
// that a value the fit uses may have moved: an empty field before it, or a
// field of fixed columns left blank. Missing values after the used ones
// (a run number filled on some lines only) move nothing.
TEST(LineNotes, ShorterLineIsAShiftOnlyWhereAUsedValueMayHaveMoved) {
    struct shift_case {
        const char* name;
        std::vector<std::string> lines;
        int Nc;
        const char* note; // a fragment of the count note; nullptr: none
    } cases[] = {
        {"run number on some lines, blanks", {"1.0 2.0 17", "2.0 3.1", "3.0 3.9 18"}, 2, nullptr},
        {"run number on some lines, tabs",
         {"1.0\t2.0\t17", "2.0\t3.1", "3.0\t3.9\t18"},
         2,
         nullptr},
        {"run number on some lines, commas", {"10.25,2,17", "3.5,4.125", "3,3.9,18"}, 2, nullptr},
        {"the first line lacks the run number",
         {"2.0 3.1", "1.0 2.0 17", "3.0 3.9 18"},
         2,
         nullptr},
        {"two tabs before X", {"1\t2\t3", "2\t\t4"}, 2, "line 2: 2 numbers, but the first"},
        {"a tab before Y", {"1\t2\t3", "\t2\t4"}, 2, "line 2: 2 numbers, but the first"},
        {"fixed columns, X blank",
         {"   1.000   2.000   3.000", "   2.000           4.000"},
         2,
         "line 2: 2 numbers, but the first data line (line 1) has 3: the columns line up, and "
         "the field of X (columns 9 to 16) is blank in line 2, so the numbers after it move one "
         "column to the left; write the value in it (FORTRAN reads a blank field as 0)"},
        {"fixed columns, the first line's Y blank",
         {"           2.000   3.000", "   1.000   2.000   3.000"},
         2,
         "line 2: 3 numbers, but the first data line (line 1) has 2: the columns line up, and "
         "the field of Y (columns 1 to 8) is blank in line 1"},
        // Ends that meet by chance in free format are no columns.
        {"free format, a number over the first line's field",
         {"1.5 2 3.25", "2.5 7.2500"},
         2,
         nullptr},
        {"free format, a wide gap", {"1.5 2 3.25", "2.5   7.25"}, 2, nullptr},
        {"fixed columns, the last field blank",
         {"   1.000   2.000   3.000", "   2.000   4.000"},
         2,
         nullptr},
        {"fixed columns, a blank beyond Nc",
         {"   1.000   2.000   3.000   4.000", "   2.000   4.000           5.000"},
         2,
         nullptr},
    };
    for (const shift_case& c : cases) {
        std::vector<numbered_line> lines;
        for (const std::string& text : c.lines) lines.push_back({std::ssize(lines) + 1, text});
        const std::string report = report_of(notes_of(lines, c.Nc, false));
        const bool noted = report.find("but the first data line") != std::string::npos;
        EXPECT_EQ(noted, c.note != nullptr) << c.name << ":\n" << report;
        if (c.note != nullptr) {
            EXPECT_NE(report.find(c.note), std::string::npos) << c.name << ":\n" << report;
        }
    }
}

// A comment of stars and numbers in the columns of the data is a FORTRAN
// value too wide for its field; a comment of stars and words, or numbers in
// other columns (a date), is a comment.
TEST(LineNotes, StarsInTheFieldOfYAreAValueTooWide) {
    const std::vector<std::string> data = {"  1.00  2.00", "  2.00  3.00", "  3.00  4.10"};
    struct star_case {
        const char* line;
        bool noted;
    } cases[] = {
        {"****** 17.00", true},   {"****** 17.00  ", true}, {"****** run 2", false},
        {"** 2024 05 17", false}, {"******", false},        {"*  1.00  2.00", false},
        {"******17.00", false},   {"******  17.00", false},
    };
    for (const star_case& c : cases) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{2}}) {
            std::vector<numbered_line> lines;
            data_notes notes;
            std::vector<std::string> texts = data;
            texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(at), c.line);
            for (const std::string& text : texts) lines.push_back({std::ssize(lines) + 1, text});
            for (const numbered_line& line : lines)
                if (line.text[0] == '*') zanfo::note_comment_line(notes, line.number, line.text, 2);
            zanfo::add_later(notes, notes_of(lines, 2, false), 0);
            const std::string report = report_of(notes);
            const std::string expected = "zanfo: line " + std::to_string(at + 1) +
                                         " begins with \"******\" in the field of Y";
            EXPECT_EQ(report.find(expected) != std::string::npos, c.noted)
                << c.line << " at line " << at + 1 << ":\n"
                << report;
        }
    }
    // Free format is no columns, however the ends meet.
    data_notes notes;
    zanfo::note_comment_line(notes, 1, "** 5", 2);
    zanfo::add_later(notes, notes_of({{2, "12 5"}, {3, "13 6.5"}}, 2, false), 0);
    EXPECT_EQ(report_of(notes), "");
}

} // namespace

// What follows the used numbers is a time or a date only when every word of
// it is one: then no other Nc is suggested; a word of numbers that merely
// looks alike keeps the count of numbers and its suggestion.
TEST(LineNotes, TimesAndDatesAfterTheUsedNumbers) {
    struct stamp_case {
        const char* line;
        const char* what; // the stamp's words, or nullptr for the count of numbers
    };
    const stamp_case cases[] = {
        {"1.5 2 10:32:05", "a time"},
        {"1.5 2 10:32", "a time"},
        {"1.5 2 7:05:01.25", "a time"},
        {"1.5 2 2024-01-05", "a date"},
        {"1.5,2,2024/12/31", "a date"},
        {"1.5 2 05/01/2024", "a date"},
        {"1.5 2 31.12.24", "a date"},
        {"1.5 2 2024-01-05T10:32:05Z", "a date and a time"},
        {"1.5 2 2024-01-05 10:32:05", "a date and a time"},
        {"1.5 2 13-14-30", nullptr},    // no month among 13 and 14
        {"1.5 2 2024-13-05", nullptr},  // no month 13
        {"1.5 2 10:32:05 17", nullptr}, // a number after the time
        {"1.5 2 10:3", nullptr},
        {"1.5 2 17", nullptr},
    };
    for (const stamp_case& c : cases) {
        const std::string report = report_of(notes_of({{1, c.line}}, 2, true));
        if (c.what != nullptr) {
            EXPECT_NE(report.find(std::string(", ") + c.what + ", is not read"), std::string::npos)
                << c.line << '\n'
                << report;
            EXPECT_EQ(report.find("numbers, but Nc"), std::string::npos) << report;
        } else {
            EXPECT_NE(report.find("numbers, but Nc 2 uses the first 2"), std::string::npos)
                << c.line << '\n'
                << report;
        }
    }
}
