/*
 * Walks a data line slot by slot and turns what it finds into the wording and hints that messages
 * about the line need. walk_line records where each slot stands, and shape_of condenses that into
 * edges and gap flags for the leading numbers. blank_field and may_lack_a_used_value compare two
 * such shapes to tell whether the shorter line left a column empty rather than out. The other
 * functions look at the raw text or name slots and columns, and keep no state. Offsets count bytes
 * from 0; reported columns count from 1.
 */
#include "input/line_walk.hpp"

#include <algorithm>

#include <cstdio>
#include <vector>

namespace zanfo {

// A slot without a number is recorded too, so walk.slots can be longer than walk.numbers, for
// instance after trailing blanks.
line_walk walk_line(std::string_view text) {
    line_walk walk;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::size_t p = 0;
    for (unsigned slot = 0; p < text.size(); ++slot) {
        const char* const gap = begin + p;
        // Only the first slot skips plain white space; the later ones start behind a number or at
        // a separator and skip a whole gap.
        p = static_cast<std::size_t>(
            (slot == 0 ? skip_white<false>(gap, end) : skip_gap<false>(gap, end)) - begin);
        slot_look look;
        look.at = p;
        double value = 0.0;
        look.kind = scan_one_number(text, p, value);
        look.end = p;
        walk.slots.push_back(look);
        if (look.kind == number_kind::value) {
            // The walk also goes on after a slot that holds no number but stands at a comma: that
            // slot is empty, and the next one can step over the comma.
            ++walk.numbers;
        } else if (p == look.at && (p >= text.size() || text[p] != ',')) {
            break; // what stopped this slot stops every later one
        }
    }
    walk.stop = p;
    return walk;
}

// Describes only the unbroken run of numbers from the line's start; the first empty or unreadable
// slot ends it.
line_shape shape_of(const line_walk& walk, std::string_view text) {
    line_shape shape;
    std::size_t gap_from = 0;
    for (const slot_look& look : walk.slots) {
        // The length test keeps both edges at 126 or less, so they fit the bytes they are stored
        // in below.
        if (look.kind != number_kind::value || shape.fields == shape_fields ||
            look.end > max_line_length)
            break;
        const std::size_t k = shape.fields++;
        std::size_t tabs = 0;
        std::size_t commas = 0;
        for (std::size_t i = gap_from; i < look.at && i < text.size(); ++i) {
            tabs += text[i] == '\t';
            commas += text[i] == ',';
        }
        // Bit k stands for the gap before field k: in "1", tab, tab, "2" the second number sets
        // bit 1. The cast keeps bits 0 to 7, so field indices must stay below 8.
        if (tabs >= 2 || commas >= 2) shape.doubled_gap |= static_cast<std::uint8_t>(1u << k);
        const std::string_view gap = text.substr(std::min(gap_from, text.size()),
                                                 look.at > gap_from ? look.at - gap_from : 0);
        if ((k == 0 && !gap.empty() && gap[0] == ' ') || gap.find("  ") != std::string_view::npos)
            shape.padded = true;
        if (k == 0) shape.leading_tab = tabs > 0;
        shape.start[k] = static_cast<std::uint8_t>(look.at);
        shape.end[k] = static_cast<std::uint8_t>(look.end);
        gap_from = look.end;
    }
    return shape;
}

namespace {

// Field j of longer, skipped by shorter before its field k: blank in
// shorter only where it lies in the gap before that field.
bool lies_in_gap(const line_shape& longer, std::size_t j, const line_shape& shorter,
                 std::size_t k) {
    const std::size_t gap_from = k == 0 ? 0 : shorter.end[k - 1];
    return longer.start[j] >= gap_from && longer.end[j] <= shorter.start[k];
}

// Each of shorter's first used fields stands where one of longer's does, by
// the place given (its end or its start), in order: the first of longer's
// fields skipped on the way, or -1 when one stands elsewhere or none is
// skipped.
int skipped_field(const line_shape& longer, const line_shape& shorter, std::size_t used,
                  bool by_end) {
    // With longer's ends at 8, 16, 24 and shorter's at 8, 24, the first pair matches, 16 is passed
    // over as field 1, and 24 matches 24: the result is 1. Fields that longer has behind the last
    // match do not count as skipped.
    const auto& l = by_end ? longer.end : longer.start;
    const auto& s = by_end ? shorter.end : shorter.start;
    std::size_t j = 0;
    int skipped = -1;
    for (std::size_t k = 0; k < used; ++k) {
        for (; j < longer.fields && l[j] < s[k]; ++j) {
            if (!lies_in_gap(longer, j, shorter, k)) return -1;
            if (skipped < 0) skipped = static_cast<int>(j);
        }
        if (j == longer.fields || l[j] != s[k]) return -1;
        ++j;
    }
    return skipped;
}

} // namespace

// Returns the index in longer of the first field that shorter leaves blank, or -1.
int blank_field(const line_shape& longer, const line_shape& shorter, std::size_t used) {
    // Columns of fixed width are padded: blanks before the first field, or
    // two in a row between fields.
    if (used == 0 || used > shorter.fields || used > longer.fields || !longer.padded) return -1;
    // Right-aligned columns share their ends and left-aligned ones their starts, so the ends are
    // tried first and the starts only when they give nothing.
    const int by_end = skipped_field(longer, shorter, used, true);
    if (by_end >= 0) return by_end;
    return skipped_field(longer, shorter, used, false);
}

std::string field_text(const line_shape& shape, int k, int Nc) {
    const auto f = static_cast<std::size_t>(k);
    // An end offset is one past the field's last byte, which is also that byte's column from 1.
    // Ends of 8 and 16 make field 1 "columns 9 to 16", its leading blanks included.
    const std::size_t from = f == 0 ? 1 : shape.end[f - 1] + 1u;
    return "the field of " + slot_name(f, Nc) + " (columns " + std::to_string(from) + " to " +
           std::to_string(shape.end[f]) + ")";
}

// Two separators in a row, a leading tab that longer lacks, or a blank fixed-width column each
// suffice. Only gaps before the first used fields count, since what is missing behind them changes
// no used value.
bool may_lack_a_used_value(const line_shape& longer, const line_shape& shorter, std::size_t used) {
    const std::size_t gaps = used < shorter.fields ? used : shorter.fields;
    for (std::size_t k = 0; k < gaps; ++k)
        if (shorter.doubled_gap & (1u << k)) return true;
    if (shorter.leading_tab && !longer.leading_tab) return true;
    return blank_field(longer, shorter, gaps) >= 0;
}

std::string slot_name(std::size_t slot, int Nc) {
    if (slot == 0) return "Y";
    if (Nc == 2 && slot == 1) return "X";
    return "X" + std::to_string(slot);
}

// For Nc 2 this gives "Y, X", for Nc 3 "Y, X1, X2". Nc must not be negative, as the cast would
// make it a huge count.
std::string slot_names(int Nc) {
    std::string names;
    for (std::size_t s = 0; s < static_cast<std::size_t>(Nc); ++s)
        names += (s == 0 ? "" : ", ") + slot_name(s, Nc);
    return names;
}

// UTF-8 continuation bytes (10xxxxxx) are not counted, so a two-byte letter takes one column, as
// an editor shows it.
std::size_t column_of(std::string_view text, std::size_t at) {
    std::size_t column = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) ++column;
    return column;
}

// The limit is on bytes taken from text, not on the length of the result: an escaped byte grows to
// as many as four characters. Escaping the backslash itself keeps a written \t distinct from a
// tab.
std::string quoted(std::string_view text, std::size_t most) {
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

// The result is a view into text, empty when a gap follows at once. from may equal text.size() but
// not exceed it, or substr throws.
std::string_view glued_after(std::string_view text, std::size_t from) {
    std::size_t to = from;
    while (to < text.size() && !is_gap(text[to])) ++to;
    return text.substr(from, to - from);
}

// In "1, ,2" the comma at offset 3 has only a blank between it and the comma before, so the result
// is column 4; 0 means none was found.
std::size_t empty_field_column(std::string_view text, std::size_t stop) {
    for (std::size_t i = 1; i < stop && i < text.size(); ++i) {
        if (text[i] != ',') continue;
        std::size_t k = i;
        while (k > 0 && text[k - 1] == ' ') --k;
        if (k > 0 && (text[k - 1] == ',' || text[k - 1] == '\t')) return column_of(text, i);
    }
    return 0;
}

// Accepts the D of "1.5D+03" but not that of "12 Days", where a blank stands before it, nor a D
// without a digit behind it.
bool is_d_exponent(std::string_view text, std::size_t at) {
    if (at == 0 || at >= text.size() || (text[at] != 'D' && text[at] != 'd')) return false;
    if (!is_digit(text[at - 1]) && text[at - 1] != '.') return false;
    std::size_t next = at + 1;
    if (next < text.size() && (text[next] == '+' || text[next] == '-')) ++next;
    return next < text.size() && is_digit(text[next]);
}

namespace {

// Whether text[from, to) is a number whose digits are grouped by commas, as
// a point after the last comma shows: groups of three (1,234,567.8) or, in
// the Indian way, of two and a last of three (1,23,456.7).
bool is_grouped_number(std::string_view text, std::size_t from, std::size_t to) {
    std::vector<std::size_t> groups; // digits between the commas, then before the point
    std::size_t digits = 0;
    bool point = false;
    for (std::size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (is_digit(c)) {
            ++digits;
        } else if (c == ',' && !point) {
            groups.push_back(digits);
            digits = 0;
        } else if (c == '.' && !point) {
            groups.push_back(digits);
            point = true;
        } else {
            return false;
        }
    }
    // The group before the point must have three digits in both styles, and the first one to
    // three.
    if (!point || groups.size() < 2 || groups.back() != 3 || groups.front() == 0 ||
        groups.front() > 3)
        return false;
    bool threes = true;
    bool twos = groups.front() <= 2;
    // Only the middle groups tell the styles apart: 1,23,456.7 gives 1, 2, 3 and passes as twos,
    // 1,234,567.8 gives 1, 3, 3 and passes as threes. With no middle group, as in 1,234.5, threes
    // stays true.
    for (std::size_t g = 1; g + 1 < groups.size(); ++g) {
        threes = threes && groups[g] == 3;
        twos = twos && groups[g] == 2;
    }
    return threes || twos;
}

} // namespace

// A comma between digits is suspect only when something else separates too: "1,5;2,5" hints at
// decimal commas, while "1,2,3" gives no hint.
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
    if (digit_comma_digit && other_separator) {
        bool grouped = false;
        for (std::size_t i = 0; i < text.size() && !grouped;) {
            std::size_t end = i;
            while (end < text.size() &&
                   (is_digit(text[end]) || text[end] == ',' || text[end] == '.'))
                ++end;
            // The whole run of digits, commas and points must be one grouped number. One such run
            // in the line is enough to choose the grouping hint over the decimal comma one.
            grouped = end > i && is_grouped_number(text, i, end);
            i = end > i ? end : i + 1;
        }
        hints |= grouped ? grouping_hint : decimal_comma_hint;
    }
    return hints;
}

// Each piece starts with "; " so that it can be appended to a message, and no hints give an empty
// string.
std::string hint_text(unsigned hints) {
    std::string text;
    if (hints & decimal_comma_hint)
        text += "; decimal commas? Numbers take a decimal point only: export the file with "
                "points, or change each decimal comma to a point";
    // The sed command loops because each pass removes one comma: 1,234,567.8 becomes 1234,567.8,
    // then 1234567.8.
    if (hints & grouping_hint)
        text += "; digit grouping? A number such as 1,234,567.8 or 1,23,456.7 groups its digits "
                "with commas, but here a comma separates numbers: remove the grouping commas "
                "(sed -E ':a; s/([0-9]),([0-9]{2,3}[,.])/\\1\\2/; ta')";
    if (hints & cr_hint)
        text += "; the line holds CR characters: a file with CR-only line ends reads as one "
                "long line, so convert its line ends to LF or CR LF";
    return text;
}

} // namespace zanfo
