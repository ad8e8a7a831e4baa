/*
 * Turns a data line that the scan refused into a message for the user: what is wrong, at which
 * column, and what to write instead. explain_refused_line tries whole-file and whole-line causes
 * first (a file of another type, an empty line, a byte-order mark, a foreign comment mark) and
 * returns at the first that fits. Otherwise it walks the line again, finds the first needed slot
 * without a value and describes the character there. If the walk ran to the end of the text, the
 * cause is sought in the reader's context (a NUL, a cut) or in the columns of neighbouring data
 * lines. The helpers only build text and change nothing they are given, so their order of tests
 * alone decides which reason wins.
 */
#include "input/refusal_reason.hpp"

#include <algorithm>
#include <cstdio>

#include "input/line_reader.hpp"
#include "input/line_walk.hpp"
#include "input/scan_number.hpp"

namespace zanfo {
namespace {

// ASCII letters only, whatever the locale, so a byte of a non-ASCII character is never taken for
// part of a word.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Of a non-ASCII character at text[at]: its code point and what to do.
std::string describe_non_ascii(std::string_view text, std::size_t at) {
    // Past the end of the text this gives 0, which is no continuation byte, so a sequence cut off
    // by the line's end fails the check below instead of being read out of bounds.
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    // The lead byte tells the length of the UTF-8 sequence and gives its top bits. A byte that
    // can't lead one (a continuation byte such as 0x96, or 0xF8 and above) matches no branch and
    // leaves length 0, which the code below reports as a bare byte.
    const unsigned b0 = byte(at);
    unsigned code = 0;
    std::size_t length = 0;
    if ((b0 & 0xE0u) == 0xC0u) {
        code = b0 & 0x1Fu;
        length = 2;
    } else if ((b0 & 0xF0u) == 0xE0u) {
        code = b0 & 0x0Fu;
        length = 3;
    } else if ((b0 & 0xF8u) == 0xF0u) {
        code = b0 & 0x07u;
        length = 4;
    }
    // Each continuation byte adds six bits: E2 88 92 starts as 0x2, becomes 0x88, then 0x2212, the
    // minus sign. One wrong byte sets length to 0, so a half-decoded code is not reported.
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            length = 0;
            break;
        }
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    const std::string column = std::to_string(column_of(text, at));
    if (length == 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", b0);
        return std::string("the byte ") + hex + " at column " + column +
               " is not ASCII (text in another code page?); numbers and gaps must be plain ASCII";
    }
    // Three payload bits of the lead and three times six more give at most 0x1FFFFF, so "U+", six
    // digits and the NUL fit in the buffer.
    char point[16];
    std::snprintf(point, sizeof point, "U+%04X", code);
    std::string what = std::string(point) + " at column " + column;
    switch (code) {
    case 0x2212:
        return what + " is a minus sign, not ASCII: write it as \"-\"";
    case 0x2013:
    case 0x2012:
    case 0x2010:
        return what + " is a dash, not ASCII: write a minus as \"-\"";
    case 0x00A0:
    case 0x202F:
    case 0x2009:
        return what + " is a no-break or thin space, not ASCII: use a blank";
    case 0xFEFF:
        return what + " is a byte-order mark: save the file without it";
    default:
        return what + " is not ASCII; numbers and gaps must be plain ASCII";
    }
}

// What stands at text[at], where a needed number was looked for.
std::string describe_stop(std::string_view text, std::size_t at, const slot_look* look) {
    // Needs at < text.size(), as text[at] is read without a check; look is null when the walk made
    // no slot for the missing number. The tests go from the special to the general, and several
    // depend on coming before a later one.
    const std::string column = std::to_string(column_of(text, at));
    const char c = text[at];
    // Ahead of the test for a lone sign: a value too large may begin with "-" or ".", and its slot
    // also ends behind at.
    if (look != nullptr && look->kind == number_kind::too_large)
        return "the value " + quoted(text.substr(at, look->end - at)) + " at column " + column +
               " is too large for a double";
    if (c == ',') {
        // Before the first number only blanks: the comma leaves Y's field
        // empty, which no blank before it explains.
        if (text.substr(0, at).find_first_not_of(" \t") == std::string_view::npos) {
            // ",,," holds nothing but separators and is called an empty row; ",1,2" has numbers
            // behind the comma, so only its first cell is called empty.
            const bool empty_row = text.find_first_not_of(", \t") == std::string_view::npos;
            return "the line begins with a comma at column " + column + ", so the field of Y is " +
                   (empty_row ? "empty, and so is every other (an empty row of a spreadsheet?); "
                                "delete the line, or mark it with * to skip it"
                              : "empty (an empty first cell?); write the value of Y, or mark the "
                                "line with * to skip it");
        }
        return "an empty field at column " + column +
               ": a comma after a tab or a blank starts no gap of its own; write the missing "
               "number";
    }
    // look->end > at means that the scan consumed the sign or point without finding a digit for
    // it.
    if ((c == '-' || c == '+' || c == '.') && look != nullptr && look->end > at)
        return "a lone " + quoted(text.substr(at, 1)) + " at column " + column +
               " where a number is needed (a missing value?); there is no mark for one: write "
               "the value, or mark the line with * to skip it";
    // The cast matters where char is signed: there a byte from 0x80 up is negative and the
    // comparison would never hold.
    if (static_cast<unsigned char>(c) >= 0x80) return describe_non_ascii(text, at);
    // Before the test for words, which would take the D for the start of a text field.
    if (is_d_exponent(text, at)) {
        // at stands on the D, so step back to the gap before the number to quote it whole: in "2
        // 1.5D+03" from goes from 5 back to 2, and the message shows "1.5D+03".
        std::size_t from = at;
        while (from > 0 && !is_gap(text[from - 1])) --from;
        return "the D exponent at column " + column + " in " + quoted(glued_after(text, from)) +
               " is not read (a FORTRAN number?); write the exponent with E";
    }
    // Two stars in a row are told apart from a single one, which the next test takes for a
    // misplaced comment mark.
    if (c == '*' && at + 1 < text.size() && text[at + 1] == '*')
        return "a run of * at column " + column +
               " in place of a number: a FORTRAN value too wide for its field is written as "
               "stars; widen the field in the program's FORMAT and write the file again";
    if (c == '*' || c == '$')
        return quoted(text.substr(at, 1)) + " at column " + column +
               " marks a comment or the end only in the first column";
    if (is_letter(c) || c == '_') {
        // "/" and "." count as part of the word so that "N/A" is compared whole. The comparison is
        // exact in case, so a spelling not in the list gets the message about a header.
        std::size_t end = at;
        while (end < text.size() && (is_letter(text[end]) || is_digit(text[end]) ||
                                     text[end] == '_' || text[end] == '/' || text[end] == '.'))
            ++end;
        const std::string_view word = text.substr(at, end - at);
        for (const char* missing : {"NA", "N/A", "NaN", "nan", "NAN", "na", "null", "NULL", "None",
                                    "inf", "Inf", "INF", "-inf"})
            if (word == missing)
                return "the text field " + quoted(word) + " at column " + column +
                       " is not a number; there is no mark for a missing value: write the "
                       "value, or mark the line with * to skip it";
        return "the text " + quoted(word) + " at column " + column +
               " is not a number (a header?); mark a line of text with * in the first column "
               "to skip it";
    }
    return quoted(text.substr(at, 1)) + " at column " + column +
           " is neither part of a number nor a gap; separate the numbers by blanks, commas "
           "or tabs";
}

// A line whose numbers end before they are all found: an empty field
// (two tabs or commas in one gap) or a blank field of fixed columns moved
// the numbers after it; against the first data line it is short; only a
// file whose first data line it is may have a wrong Nc.
std::string shortage_text(std::string_view text, const line_walk& walk, int Nc, std::size_t found,
                          std::int64_t line, const refusal_setting& setting) {
    // Reached when the scan came to the end of the text with too few numbers and neither a NUL nor
    // a cut explains it. The result is appended to "expected ..., found ...", so each text brings
    // its own punctuation, and an empty one leaves the count to speak for itself.
    const first_data_line& first = setting.first;
    const line_shape shape = shape_of(walk, text);
    // Starts at 1, as the gap before field 0 has no number ahead of it. In "1", two tabs, "3" the
    // bit of field 1 is set: the 3 was read as X1 though it stands in the column after it.
    for (std::size_t k = 1; k < shape.fields; ++k)
        if (shape.doubled_gap & (1u << k))
            return ": the gap before the value read as " + slot_name(k, Nc) +
                   " holds two tabs or two commas, an empty field, and a run of them is one "
                   "gap, so the numbers after it move one column to the left; write the missing "
                   "value";
    // A line number of 0 means that there is no earlier data line to compare with. With one, this
    // block always returns: its Nc was already met by that line, so the advice on Nc further down
    // does not apply.
    if (first.line != 0) {
        const int blank = blank_field(first.shape, shape, shape.fields);
        if (blank >= 0)
            return ": its numbers stand in the columns of line " + std::to_string(first.line) +
                   ", the first data line, and " + field_text(first.shape, blank, Nc) +
                   " is blank: a blank field is no number, so the numbers after it move one "
                   "column to the left; write the value in it (FORTRAN reads a blank field as "
                   "0)";
        return ", where line " + std::to_string(first.line) + ", the first data line, has " +
               std::to_string(first.numbers);
    }
    // The first data line is held to the line after it: fixed columns with
    // a blank field read short whatever Nc is.
    if (!setting.next_text.empty()) {
        const line_walk next_walk = walk_line(setting.next_text);
        const line_shape next = shape_of(next_walk, setting.next_text);
        // Only a fuller line can show which field is blank here; with as many numbers or fewer it
        // proves nothing.
        if (next_walk.numbers > found && next.fields > shape.fields) {
            const int blank = blank_field(next, shape, shape.fields);
            if (blank >= 0)
                return ": its numbers stand in the columns of line " +
                       std::to_string(line + setting.next_after) +
                       ", the data line after it, and " + field_text(next, blank, Nc) +
                       " is blank: a blank field is no number, so the numbers after it move one "
                       "column to the left; write the value in it (FORTRAN reads a blank field as "
                       "0)";
        }
    }
    // Commas that group digits split a number: the count says nothing of Nc.
    if (found >= 2 && found + 1 == static_cast<std::size_t>(Nc) &&
        !(hints_of(text) & grouping_hint))
        return "; Nc counts the Y column too: a file of Y and " + std::to_string(found - 1) +
               (found == 2 ? " variable" : " variables") + " needs Nc " + std::to_string(found);
    return "";
}

// Who writes a comment mark, and how to make its lines comments here.
struct comment_mark {
    std::string_view mark;
    const char* writers;
    const char* command;
};
// No mark is the beginning of another, so the order of the table doesn't matter; a new mark that
// breaks this must stand before the shorter one. The command for "//" uses "|" as its delimiter
// because a "/" would end sed's pattern.
constexpr comment_mark comment_marks[] = {
    {"#", "numpy, gnuplot, R and most loggers", "sed 's/^#/*/'"},
    {"%", "Octave and MATLAB", "sed 's/^%/*/'"},
    {"!", "FORTRAN 90", "sed 's/^!/*/'"},
    {"//", "C++ and JavaScript", "sed 's|^//|*|'"},
};

std::string comment_mark_reason(const std::string& where, const comment_mark& m,
                                const refusal_setting& setting) {
    // The count of further marked lines is exact only if marked_counted is set. Otherwise it is a
    // lower bound, worded "at least", and the message adds how much of the rest was looked at.
    std::string others;
    if (setting.marked_after > 0)
        others = std::string(setting.marked_after == 1 && setting.marked_counted ? ", as does "
                                                                                 : ", as do ") +
                 std::string(setting.marked_counted ? "" : "at least ") +
                 std::to_string(setting.marked_after) +
                 (setting.marked_after == 1 ? " more line" : " more lines") + " after it" +
                 (setting.marked_counted
                      ? ""
                      : " (in the first " + std::to_string(rest_read_limit) + " of its " +
                            std::to_string(setting.rest_bytes) + " bytes)");
    const std::string mark = quoted(m.mark);
    return where + " begins with " + mark + ", which " + m.writers + " write before a comment" +
           others +
           "; here only a * in the first column makes a line a comment: put * in place of " + mark +
           " (" + m.command + ")";
}

} // namespace

// The view returned points into the constant table, not into text, so it outlives the line; it is
// empty when no mark fits.
std::string_view comment_mark_of(std::string_view text) {
    for (const comment_mark& m : comment_marks)
        if (text.starts_with(m.mark)) return m.mark;
    return {};
}

namespace {

// Files that other programs write, by the bytes they begin with, and what
// gives their data as text.
struct file_type {
    std::string_view mark;
    const char* what;
    const char* remedy;
};
// A mark is compared byte by byte with the start of the file. One that holds a NUL would need its
// length given, as a view made from a bare literal ends at the first NUL.
constexpr file_type file_types[] = {
    {"%PDF-", "a PDF document", "copy the table out of the document as text"},
    {std::string_view("PK\x03\x04", 4),
     "a ZIP archive (a spreadsheet's .xlsx or .ods file, a .docx document)",
     "save the sheet as CSV or text from the spreadsheet"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1",
     "an Office document of the older format (a spreadsheet's .xls file, a .doc document)",
     "save the sheet as CSV or text from the spreadsheet"},
    {"\x1F\x8B", "compressed with gzip", "decompress it first (gunzip)"},
    {"{\\rtf", "an RTF document", "save it as plain text"},
};

// A JCAMP-DX spectrum begins with labelled lines, "##TITLE=": its data
// lines pack an X and several values of Y each, which no Nc reads as
// observations.
bool is_jcamp_dx(std::string_view head) {
    if (!head.starts_with("##")) return false;
    std::size_t at = 2;
    while (at < head.size() && head[at] >= 'A' && head[at] <= 'Z') ++at;
    // At least one capital and then "=" directly: "##TITLE=" passes with at 7, while "## Title"
    // and "##=" fail and are left to the "#" comment mark.
    return at > 2 && at < head.size() && head[at] == '=';
}

std::string file_type_text(const file_start& start) {
    // Bounded by both the bytes counted and the array's size, so that neither unfilled places of
    // the array nor memory behind it are compared.
    const std::string_view head(
        start.head.data(),
        std::min<std::size_t>(static_cast<std::size_t>(start.bytes), start.head.size()));
    for (const file_type& t : file_types)
        if (head.starts_with(t.mark))
            return std::string("the data file is ") + t.what + ", not a text of numbers; " +
                   t.remedy + ", one observation to a line";
    if (is_jcamp_dx(head))
        return "the data file is a JCAMP-DX spectrum (its lines of labels begin with \"##\"), "
               "whose data lines hold an X and several values of Y each; export the spectrum "
               "as two columns of text, Y and X, one point to a line";
    return "";
}

} // namespace

std::string binary_file_text(const file_start& start) {
    // A known type comes first because it has a remedy of its own; the count of control bytes can
    // only say that the file is not text. An empty result means that neither applies.
    if (std::string type = file_type_text(start); !type.empty()) return type;
    if (!looks_binary(start)) return "";
    return "the data file is binary, not text: of its first " + std::to_string(start.bytes) +
           " bytes, " + std::to_string(start.control) + " are NUL or other control bytes" +
           (start.line_ends == 0 ? ", and none ends a line" : "") +
           " (an unformatted FORTRAN file, a spreadsheet's own file?); export the data as "
           "text, one observation to a line";
}

std::string explain_refused_line(std::string_view text, std::int64_t line, int Nc,
                                 const line_context& context, const refusal_setting& setting) {
    const bool last_line = setting.last_line;
    const std::string where = "line " + std::to_string(line);
    // Ahead of the comment marks, because "%PDF-" and "##TITLE=" would otherwise be explained as
    // comments begun with "%" or "#".
    if (const std::string binary = binary_file_text(setting.start); !binary.empty())
        return where + ": " + binary;
    // With a NUL the line is not really empty or blank, so both tests leave it to the message
    // about the NUL below.
    if (text.empty() && context.nul_column == 0)
        return where + (last_line ? ", the last line of the file," : "") +
               " is empty: an empty line is not skipped; delete it" +
               (last_line ? "" : ", or mark it with * to keep it as a comment");
    if (std::all_of(text.begin(), text.end(), is_white) && context.nul_column == 0)
        return where + (last_line ? ", the last line of the file," : "") +
               " holds nothing but blanks: such a line is not skipped; delete it, or put * in "
               "its first column";
    if (line == 1 && text.substr(0, 3) == "\xEF\xBB\xBF")
        return where +
               " begins with a UTF-8 byte-order mark (bytes EF BB BF), so its first character "
               "is neither a number nor the * of a comment; save the file without the mark "
               "(as plain text or \"UTF-8 without BOM\")";
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")
        return where + " begins with a UTF-16 byte-order mark: the file is UTF-16 text; save it as "
                       "plain text (ASCII or UTF-8)";

    for (const comment_mark& m : comment_marks)
        if (text.starts_with(m.mark)) return comment_mark_reason(where, m, setting);

    const line_walk walk = walk_line(text);
    const auto needed = static_cast<std::size_t>(Nc);
    std::size_t found = 0;
    // needed stands for "none missing". With Nc 3 and values in slots 0 and 2, found is 2 and
    // missing is 1.
    std::size_t missing = needed;
    for (std::size_t s = 0; s < needed; ++s) {
        if (has_value(walk, s))
            ++found;
        else if (missing == needed)
            missing = s;
    }
    std::string reason = where + ": expected " + std::to_string(Nc) + " numbers (" +
                         slot_names(Nc) + "), found " + std::to_string(found);
    // found > missing means that some value stands behind the empty slot, so the slot is worth
    // naming; if only the last ones lack values, the count says enough.
    if (missing < needed && found > missing) reason += ", with none for " + slot_name(missing, Nc);
    // The walk may have ended before it came to the missing slot; then there is no look, and the
    // place where the scan stopped is described instead.
    const slot_look* look = missing < walk.slots.size() ? &walk.slots[missing] : nullptr;
    const std::size_t at = look != nullptr ? look->at : walk.stop;
    if (at < text.size()) {
        reason += ": " + describe_stop(text, at, look);
    } else if (context.nul_column != 0) {
        reason += ": a NUL byte at column " + std::to_string(context.nul_column) + " ends the line";
        // UTF-16 text with the low byte first has a NUL behind each ASCII character, so its first
        // NUL is at column 2.
        if (context.nul_column == 2)
            reason += " (UTF-16 text? save the file as plain text, ASCII or UTF-8)";
    } else if (context.cut) {
        reason += ": the line is longer than " + std::to_string(max_line_length) +
                  " characters, and only the first " + std::to_string(max_line_length) +
                  " are read";
    } else {
        reason += shortage_text(text, walk, Nc, found, line, setting);
    }
    // Hints go only with reasons found by the walk; the whole-line causes above have returned
    // without them.
    return reason + hint_text(hints_of(text));
}

} // namespace zanfo
