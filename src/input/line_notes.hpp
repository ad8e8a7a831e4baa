#pragma once
// Notes on data lines that are read, but probably not as their writer meant,
// and on data that end before their file. They are for the user, on the
// error stream; nothing here changes what a line reads as.
//
// Lines are noted one by one into a data_notes in file order; notes of
// consecutive runs of lines combine with add_later, so the first line of a
// kind in the file is the one reported however the lines were shared out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/finding.hpp"
#include "input/data_file.hpp"
#include "input/line_walk.hpp"
#include "input/scan_number.hpp"

namespace zanfo {

enum class note_kind : unsigned {
    extra_numbers, // more numbers than Nc uses
    empty_field,   // two separators with nothing between, one of them a comma
    glued_text,    // a needed number directly followed by neither a gap nor the line end
    cut_number,    // a line over 126 characters cut inside a needed number
    nul_in_line,   // a NUL byte that ends the line early
};
constexpr std::size_t note_kind_count = 5;

struct data_notes {
    // Per kind: the first line that has it and its message without the
    // line, which report_notes writes in front, and how many lines have it.
    std::array<std::int64_t, note_kind_count> first_line{};
    std::array<std::string, note_kind_count> first_text;
    std::array<std::int64_t, note_kind_count> lines{};
    // Per count of numbers on a line: the first line with that count, where
    // its fields stand, and how many lines have it. The first data line sets
    // the count that the others are held to.
    std::array<std::int64_t, max_numbers_in_line + 1> first_with_count{};
    std::array<line_shape, max_numbers_in_line + 1> shape_with_count{};
    std::array<std::int64_t, max_numbers_in_line + 1> lines_with_count{};
    // Comments that begin with a run of * and go on with numbers, as a
    // FORTRAN field too narrow for its value is written: the first, the
    // length of its run and where its fields stand, and how many there are.
    std::int64_t first_star_line = 0;
    std::size_t star_run = 0;
    line_shape star_shape;
    std::int64_t star_lines = 0;
    std::int64_t comment_lines = 0;
    int Nc = 0; // of the lines noted
};

// The first line of a count (in a run of lines): its place and its fields.
void note_first_with_count(data_notes& notes, std::size_t count, std::int64_t line,
                           std::string_view text, int Nc);

// A line that scan_terminated_data_line returned exactly needed_slots(Nc)
// for, that was not cut and held no NUL: it carries Nc numbers in plain
// gaps and nothing else, so only its count is kept, and where its fields
// stand when it is the first of its count.
inline void note_plain_line(data_notes& notes, std::int64_t line, std::string_view text, int Nc) {
    const auto count = static_cast<std::size_t>(Nc);
    if (notes.lines_with_count[count]++ == 0) [[unlikely]]
        note_first_with_count(notes, count, line, text, Nc);
}

// A comment line, text beginning with "*": looked at closely only when a
// second * follows.
void note_star_comment(data_notes& notes, std::int64_t line, std::string_view text, int Nc);
inline void note_comment_line(data_notes& notes, std::int64_t line, std::string_view text, int Nc) {
    ++notes.comment_lines;
    if (text.size() > 2 && text[1] == '*') note_star_comment(notes, line, text, Nc);
}

// Any other accepted data line.
void note_data_line(data_notes& notes, std::int64_t line, std::string_view text, int Nc,
                    const line_context& context);

// An accepted data line, with what scan_terminated_data_line returned for
// it and the reader that read it (a line_reader, or anything that says as
// much of a line): a plain line costs a comparison and a count, and only
// another one asks the reader what more it knew. This is the passes' inner
// loop.
template <class Reader>
[[gnu::always_inline]] inline void note_line(data_notes& notes, std::int64_t line,
                                             std::string_view text, int Nc, const Reader& reader,
                                             slot_mask scanned) {
    if (scanned == needed_slots(Nc) && !reader.line_was_cut() && reader.nul_column() == 0)
        [[likely]]
        note_plain_line(notes, line, text, Nc);
    else
        note_data_line(notes, line, text, Nc,
                       line_context{reader.line_was_cut(), reader.cut_text(), reader.nul_column()});
}

// Adds the notes of the lines that follow those of earlier. The lines of
// later count from later_start: its line n is line later_start + n of the
// file (later_start 0 when later counts from the file's start too).
void add_later(data_notes& earlier, const data_notes& later, std::int64_t later_start);

// "1 line", "12 lines".
std::string lines_text(std::int64_t n);

// The words for a line of the data ("line 12", "line 3 of day2.dat"), as
// the source of the lines gives them.
using place_words = std::function<std::string(std::int64_t)>;

// One finding per kind of note, in the order of the lines they were first
// seen on, each with the count of lines it applies to.
void report_notes(const data_notes& notes, const place_words& place, finding_sink& findings);

// Where the first data line of the notes stands, and its number; line 0
// when no line was noted.
struct first_data_line {
    std::int64_t line = 0;
    std::size_t numbers = 0;
    line_shape shape;
};
first_data_line first_data_line_of(const data_notes& notes);

// The data ended before the end of the file, with text after the place:
// what ended them and how much was left unread. line is the line of the
// "$" or the NUL, or the line after which a Ctrl-Z stood, in where's words.
enum class early_end { dollar_line, nul_line, ctrl_z };
std::string explain_early_end(early_end why, const std::string& where, const file_rest& rest);

// Whether a line that begins with "$" looks like a value in a currency
// ("$12.50") rather than an end mark ("$", "$ end of run 1"): only then is
// an end before more text worth a note.
bool looks_like_a_value(std::string_view dollar_line);

} // namespace zanfo
