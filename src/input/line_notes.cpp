#include "input/line_notes.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "input/scan_number.hpp"

namespace zanfo {
namespace {

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_gap(char c) { return c == ',' || is_white(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The data-line scan once more, with as many slots as the line has numbers
// and with the place of each: what the notes and the reasons are made of.
struct slot_look {
    std::size_t at = 0;  // where the slot looked for its number, after the gap
    std::size_t end = 0; // where its number (or lone sign or point) ended
    number_kind kind = number_kind::none;
};
struct line_walk {
    std::vector<slot_look> slots;
    std::size_t numbers = 0; // slots that received a value
    std::size_t stop = 0;    // where the scan of the line ended
};

line_walk walk_line(std::string_view text) {
    line_walk walk;
    std::size_t p = 0;
    for (unsigned slot = 0; p < text.size(); ++slot) {
        if (slot > 0)
            while (p < text.size() && (text[p] == ' ' || text[p] == ',')) ++p;
        while (p < text.size() && is_white(text[p])) ++p;
        slot_look look;
        look.at = p;
        double value = 0.0;
        look.kind = scan_one_number(text, p, value);
        look.end = p;
        walk.slots.push_back(look);
        if (look.kind == number_kind::value) {
            ++walk.numbers;
        } else if (p == look.at && (p >= text.size() || text[p] != ',')) {
            break; // what stopped this slot stops every later one
        }
    }
    walk.stop = p;
    return walk;
}

bool has_value(const line_walk& walk, std::size_t slot) {
    return slot < walk.slots.size() && walk.slots[slot].kind == number_kind::value;
}

std::string slot_name(std::size_t slot, int Nc) {
    if (slot == 0) return "Y";
    if (Nc == 2 && slot == 1) return "X";
    return "X" + std::to_string(slot);
}

std::string slot_names(int Nc) {
    std::string names;
    for (std::size_t s = 0; s < static_cast<std::size_t>(Nc); ++s)
        names += (s == 0 ? "" : ", ") + slot_name(s, Nc);
    return names;
}

// The column of text[at] as a reader counts it: a UTF-8 sequence is one
// character.
std::size_t column_of(std::string_view text, std::size_t at) {
    std::size_t column = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) ++column;
    return column;
}

// Text quoted for a message: control and non-ASCII bytes as \xHH, long
// text shortened.
std::string quoted(std::string_view text, std::size_t most = 24) {
    std::string q = "\"";
    for (std::size_t i = 0; i < text.size() && i < most; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            q += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            q += hex;
        } else {
            if (c == '"' || c == '\\') q += '\\';
            q += static_cast<char>(c);
        }
    }
    if (text.size() > most) q += "...";
    return q + "\"";
}

std::string lines_text(std::int64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// Hints that a line's way of writing may be the cause of a note.
constexpr unsigned decimal_comma_hint = 1u; // commas between digits, beside other separators
constexpr unsigned cr_hint = 2u;            // CR characters inside the line

unsigned hints_of(std::string_view text) {
    unsigned hints = 0;
    bool digit_comma_digit = false;
    bool other_separator = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') hints |= cr_hint;
        if (c == ',' && i > 0 && i + 1 < text.size() && is_digit(text[i - 1]) &&
            is_digit(text[i + 1]))
            digit_comma_digit = true;
        if (c == ';' || c == '\t') other_separator = true;
        // A blank between two characters that are neither blanks nor commas
        // separates on its own.
        if (c == ' ' && i > 0 && text[i - 1] != ' ' && text[i - 1] != ',') {
            std::size_t j = i;
            while (j < text.size() && text[j] == ' ') ++j;
            if (j < text.size() && text[j] != ',') other_separator = true;
        }
    }
    if (digit_comma_digit && other_separator) hints |= decimal_comma_hint;
    return hints;
}

std::string hint_text(unsigned hints) {
    std::string text;
    if (hints & decimal_comma_hint)
        text += "; decimal commas? Numbers take a decimal point only: export the file with "
                "points, or change each decimal comma to a point";
    if (hints & cr_hint)
        text += "; the line holds CR characters: a file with CR-only line ends reads as one "
                "long line, so convert its line ends to LF or CR LF";
    return text;
}

// The column of the second of two separators with nothing but blanks
// between, one of them a comma, before the end of the scan; 0 for none.
std::size_t empty_field_column(std::string_view text, std::size_t stop) {
    for (std::size_t i = 1; i < stop && i < text.size(); ++i) {
        if (text[i] != ',') continue;
        std::size_t k = i;
        while (k > 0 && text[k - 1] == ' ') --k;
        if (k > 0 && (text[k - 1] == ',' || text[k - 1] == '\t')) return column_of(text, i);
    }
    return 0;
}

// The text that follows directly at from, up to the next gap.
std::string_view glued_after(std::string_view text, std::size_t from) {
    std::size_t to = from;
    while (to < text.size() && !is_gap(text[to])) ++to;
    return text.substr(from, to - from);
}

void add_note(data_notes& notes, note_kind kind, std::int64_t line, std::string text) {
    const auto k = static_cast<std::size_t>(kind);
    if (notes.lines[k]++ == 0) {
        notes.first_line[k] = line;
        notes.first_text[k] = std::move(text);
    }
}

bool wants_text(const data_notes& notes, note_kind kind) {
    return notes.lines[static_cast<std::size_t>(kind)] == 0;
}

// Of a non-ASCII character at text[at]: its code point and what to do.
std::string describe_non_ascii(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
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

// A FORTRAN double-precision exponent at text[at]: D or d, an optional
// sign and a digit, right after a number's digit or point.
bool is_d_exponent(std::string_view text, std::size_t at) {
    if (at == 0 || at >= text.size() || (text[at] != 'D' && text[at] != 'd')) return false;
    if (!is_digit(text[at - 1]) && text[at - 1] != '.') return false;
    std::size_t next = at + 1;
    if (next < text.size() && (text[next] == '+' || text[next] == '-')) ++next;
    return next < text.size() && is_digit(text[next]);
}

// What stands at text[at], where a needed number was looked for.
std::string describe_stop(std::string_view text, std::size_t at, const slot_look* look) {
    const std::string column = std::to_string(column_of(text, at));
    const char c = text[at];
    if (look != nullptr && look->kind == number_kind::too_large)
        return "the value " + quoted(text.substr(at, look->end - at)) + " at column " + column +
               " is too large for a double";
    if (c == ',')
        return "an empty field at column " + column +
               ": a comma after a tab or a blank starts no gap of its own; write the missing "
               "number";
    if ((c == '-' || c == '+' || c == '.') && look != nullptr && look->end > at)
        return "a lone " + quoted(text.substr(at, 1)) + " at column " + column +
               " where a number is needed (a missing value?); there is no mark for one: write "
               "the value, or mark the line with * to skip it";
    if (static_cast<unsigned char>(c) >= 0x80) return describe_non_ascii(text, at);
    if (is_d_exponent(text, at)) {
        std::size_t from = at;
        while (from > 0 && !is_gap(text[from - 1])) --from;
        return "the D exponent at column " + column + " in " + quoted(glued_after(text, from)) +
               " is not read (a FORTRAN number?); write the exponent with E";
    }
    if (c == '*' || c == '$')
        return quoted(text.substr(at, 1)) + " at column " + column +
               " marks a comment or the end only in the first column";
    if (is_letter(c) || c == '_') {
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

} // namespace

void note_data_line(data_notes& notes, std::int64_t line, std::string_view text, int Nc,
                    const line_context& context) {
    const line_walk walk = walk_line(text);
    const unsigned hints = hints_of(text);
    const std::size_t count = std::min(walk.numbers, max_numbers_in_line);
    if (notes.lines_with_count[count]++ == 0) notes.first_with_count[count] = line;
    const std::string where = "line " + std::to_string(line) + ": ";
    const auto needed = static_cast<std::size_t>(Nc);

    if (walk.numbers > needed && wants_text(notes, note_kind::extra_numbers)) {
        std::string t = where + std::to_string(walk.numbers) + " numbers, but Nc " +
                        std::to_string(Nc) + " uses the first " + std::to_string(Nc) + " (" +
                        slot_names(Nc) + ") and ignores the rest";
        if (walk.numbers == needed + 1)
            t += "; Nc counts the Y column too, so for Y and " + std::to_string(Nc) +
                 " variables give " + std::to_string(Nc + 1);
        add_note(notes, note_kind::extra_numbers, line, t + hint_text(hints));
    } else if (walk.numbers > needed) {
        add_note(notes, note_kind::extra_numbers, line, {});
    }

    if (const std::size_t column = empty_field_column(text, walk.stop)) {
        std::string t;
        if (wants_text(notes, note_kind::empty_field))
            t = where + "an empty field at column " + std::to_string(column) + " in " +
                quoted(text, 40) +
                ": a run of blanks and commas is one gap, so the numbers after it move one "
                "column to the left; write the missing number, or mark the line with * to "
                "skip it";
        add_note(notes, note_kind::empty_field, line, t);
    }

    for (std::size_t s = 0; s < needed; ++s) {
        if (!has_value(walk, s)) continue;
        const slot_look& look = walk.slots[s];
        const std::string_view glued = glued_after(text, look.end);
        const bool reaches_cut = context.cut && look.end + glued.size() == text.size() &&
                                 !context.cut_text.empty() && !is_gap(context.cut_text[0]);
        if (reaches_cut) {
            std::string t;
            if (wants_text(notes, note_kind::cut_number))
                t = where + "longer than " + std::to_string(max_line_length) +
                    " characters, so it is cut inside " + slot_name(s, Nc) + ": read as " +
                    quoted(text.substr(look.at, look.end - look.at)) +
                    (glued.empty() ? ""
                                   : " from " + quoted(text.substr(look.at, look.end - look.at +
                                                                                glued.size()))) +
                    ", and " + quoted(glued_after(context.cut_text, 0)) +
                    " is cut off; write fewer digits or fewer columns, so that every line "
                    "has at most " +
                    std::to_string(max_line_length) + " characters";
            add_note(notes, note_kind::cut_number, line, t);
            break;
        }
        if (glued.empty()) continue;
        std::string t;
        if (wants_text(notes, note_kind::glued_text)) {
            const std::string read = quoted(text.substr(look.at, look.end - look.at));
            const std::string field =
                quoted(text.substr(look.at, look.end - look.at + glued.size()));
            if (has_value(walk, s + 1) && walk.slots[s + 1].at == look.end) {
                const slot_look& next = walk.slots[s + 1];
                t = where + slot_name(s, Nc) + " is read as " + read + " and " +
                    slot_name(s + 1, Nc) + " as " +
                    quoted(text.substr(next.at, next.end - next.at)) + " from " + field +
                    ": the numbers touch, so they may be split in the wrong place; put a "
                    "blank or comma between them";
            } else if (is_d_exponent(text, look.end)) {
                t = where + slot_name(s, Nc) + " is read as " + read + " from " + field +
                    ": a D exponent is not read (a FORTRAN number?); write the exponent with E";
            } else {
                t = where + slot_name(s, Nc) + " is read as " + read + " from " + field + ", and " +
                    quoted(glued) +
                    " directly after it is not part of a number (a unit, a time, a date, a D "
                    "exponent?); write the value as a plain number followed by a blank or "
                    "comma";
            }
            t += hint_text(hints & decimal_comma_hint);
        }
        add_note(notes, note_kind::glued_text, line, t);
        break;
    }

    if (context.nul_column != 0) {
        std::string t;
        if (wants_text(notes, note_kind::nul_in_line))
            t = where + "a NUL byte at column " + std::to_string(context.nul_column) +
                " ends the line, and the rest of the line is not read (a damaged file?)";
        add_note(notes, note_kind::nul_in_line, line, t);
    }
}

void add_later(data_notes& earlier, const data_notes& later) {
    for (std::size_t k = 0; k < note_kind_count; ++k) {
        if (earlier.lines[k] == 0 && later.lines[k] != 0) {
            earlier.first_line[k] = later.first_line[k];
            earlier.first_text[k] = later.first_text[k];
        }
        earlier.lines[k] += later.lines[k];
    }
    for (std::size_t c = 0; c <= max_numbers_in_line; ++c) {
        if (earlier.lines_with_count[c] == 0 && later.lines_with_count[c] != 0)
            earlier.first_with_count[c] = later.first_with_count[c];
        earlier.lines_with_count[c] += later.lines_with_count[c];
    }
}

void move_lines(data_notes& notes, std::int64_t lines) {
    for (std::size_t k = 0; k < note_kind_count; ++k) {
        if (notes.lines[k] == 0) continue;
        // Each text begins with the line it is about.
        const std::string was = "line " + std::to_string(notes.first_line[k]);
        notes.first_line[k] += lines;
        if (notes.first_text[k].starts_with(was))
            notes.first_text[k].replace(0, was.size(),
                                        "line " + std::to_string(notes.first_line[k]));
    }
    for (std::size_t c = 0; c <= max_numbers_in_line; ++c)
        if (notes.lines_with_count[c] != 0) notes.first_with_count[c] += lines;
}

void report_notes(const data_notes& notes, std::ostream& errors) {
    struct entry {
        std::int64_t line;
        std::string text;
        std::int64_t lines;
    };
    std::vector<entry> entries;
    for (std::size_t k = 0; k < note_kind_count; ++k)
        if (notes.lines[k] != 0)
            entries.push_back({notes.first_line[k], notes.first_text[k], notes.lines[k]});

    // The count of the first data line is the one the others are held to.
    std::size_t first = 0;
    for (std::size_t c = 0; c <= max_numbers_in_line; ++c)
        if (notes.lines_with_count[c] != 0 &&
            (notes.lines_with_count[first] == 0 ||
             notes.first_with_count[c] < notes.first_with_count[first]))
            first = c;
    std::size_t other = first;
    std::int64_t other_lines = 0;
    for (std::size_t c = 0; c <= max_numbers_in_line; ++c) {
        if (c == first || notes.lines_with_count[c] == 0) continue;
        other_lines += notes.lines_with_count[c];
        if (other == first || notes.first_with_count[c] < notes.first_with_count[other]) other = c;
    }
    if (other != first) {
        const auto numbers = [](std::size_t n) {
            return std::to_string(n) + (n == 1 ? " number" : " numbers");
        };
        entries.push_back({notes.first_with_count[other],
                           "line " + std::to_string(notes.first_with_count[other]) + ": " +
                               numbers(other) + ", but the first data line (line " +
                               std::to_string(notes.first_with_count[first]) + ") has " +
                               std::to_string(first) +
                               "; a missing value in a file separated by tabs or blanks moves "
                               "the values after it one column to the left",
                           other_lines});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const entry& a, const entry& b) { return a.line < b.line; });
    for (const entry& e : entries) {
        errors << "zanfo: " << e.text;
        if (e.lines > 1)
            errors << " (and " << e.lines - 1 << (e.lines == 2 ? " more line" : " more lines")
                   << " like it)";
        errors << '\n';
    }
}

std::string explain_refused_line(std::string_view text, std::int64_t line, int Nc,
                                 const line_context& context, bool last_line) {
    const std::string where = "line " + std::to_string(line);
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

    const line_walk walk = walk_line(text);
    const auto needed = static_cast<std::size_t>(Nc);
    std::size_t found = 0;
    std::size_t missing = needed;
    for (std::size_t s = 0; s < needed; ++s) {
        if (has_value(walk, s))
            ++found;
        else if (missing == needed)
            missing = s;
    }
    std::string reason = where + ": expected " + std::to_string(Nc) + " numbers (" +
                         slot_names(Nc) + "), found " + std::to_string(found);
    if (missing < needed && found > missing) reason += ", with none for " + slot_name(missing, Nc);
    const slot_look* look = missing < walk.slots.size() ? &walk.slots[missing] : nullptr;
    const std::size_t at = look != nullptr ? look->at : walk.stop;
    if (at < text.size()) {
        reason += ": " + describe_stop(text, at, look);
    } else if (context.nul_column != 0) {
        reason += ": a NUL byte at column " + std::to_string(context.nul_column) + " ends the line";
        if (context.nul_column == 2)
            reason += " (UTF-16 text? save the file as plain text, ASCII or UTF-8)";
    } else if (context.cut) {
        reason += ": the line is longer than " + std::to_string(max_line_length) +
                  " characters, and only the first " + std::to_string(max_line_length) +
                  " are read";
    } else if (found >= 2 && found + 1 == needed) {
        reason += "; Nc counts the Y column too: a file of Y and " + std::to_string(found - 1) +
                  (found == 2 ? " variable" : " variables") + " needs Nc " + std::to_string(found);
    }
    return reason + hint_text(hints_of(text));
}

std::string explain_early_end(early_end why, std::int64_t line, const file_rest& rest) {
    const std::string unread = "the " + lines_text(rest.text_lines) + " (" +
                               std::to_string(rest.bytes) + " bytes) after it" +
                               (rest.text_lines == 1 ? " is" : " are") + " not read";
    const std::string where = "line " + std::to_string(line);
    switch (why) {
    case early_end::dollar_line:
        return where + " begins with \"$\", which ends the data, so " + unread +
               "; if the \"$\" is a currency sign, remove it";
    case early_end::nul_line:
        return where + " begins with a NUL byte, which ends the data, so " + unread +
               " (a damaged file, or UTF-16 text?)";
    case early_end::ctrl_z:
    default:
        return "a Ctrl-Z byte after line " + std::to_string(line) +
               " ends the text of the file, so " + unread;
    }
}

bool looks_like_a_value(std::string_view dollar_line) {
    if (dollar_line.size() < 2) return false;
    const char c = dollar_line[1];
    return is_digit(c) || c == '-' || c == '+' || c == '.';
}

} // namespace zanfo
