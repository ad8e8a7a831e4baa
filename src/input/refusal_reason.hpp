#pragma once
// The reason behind the refusal of a data line, for the user, on the error
// stream: what the scan expected, what it found, and what stopped it.
#include <cstdint>
#include <string>
#include <string_view>

#include "input/data_file.hpp"
#include "input/line_notes.hpp"
#include "input/line_walk.hpp"

namespace zanfo {

// What the run knows beyond the refused line.
struct refusal_setting {
    bool last_line = false;        // no text follows it
    first_data_line first;         // the first data line accepted before it, if any
    std::int64_t marked_after = 0; // lines after it that begin with its comment mark
    bool marked_counted = true;    // whether all of the rest was read for them
    std::int64_t rest_bytes = 0;   // the bytes after it when not all were read
    file_start start;              // the file's first bytes
    // Of a refused first data line: the data line after it, and how many
    // lines on it stands.
    std::string next_text;
    std::int64_t next_after = 0;
};

// The comment mark of another program that text begins with ("#", "!",
// "%", "//"); empty for none.
std::string_view comment_mark_of(std::string_view text);

// Why a data line was refused: what the scan expected and what it found, and
// what stopped it (an empty line, a byte-order mark, UTF-16 text, a
// character that is not ASCII, a word, a lone sign, an empty field, a
// comment mark of another program, a blank field, a binary file). Has no
// "zanfo: " and no line end.
std::string explain_refused_line(std::string_view text, std::int64_t line, int Nc,
                                 const line_context& context, const refusal_setting& setting);

// That the data file is of another type, named by its first bytes where
// they are the mark of one (a PDF document, a spreadsheet's archive, a
// JCAMP-DX spectrum), or binary, not text; empty when it is neither.
std::string binary_file_text(const file_start& start);

} // namespace zanfo
