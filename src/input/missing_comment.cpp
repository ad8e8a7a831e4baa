#include "input/missing_comment.hpp"

#include <array>
#include <initializer_list>

#include "input/scan_number.hpp"

namespace zanfo {
namespace {

// ASCII alone, without the locale's calls, and from a table: comment lines
// can be many, and most of their characters are letters to step over.
constexpr std::array<bool, 256> letters = [] {
    std::array<bool, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c) {
        table[static_cast<std::size_t>(c)] = true;
        table[static_cast<std::size_t>(c - 'a' + 'A')] = true;
    }
    return table;
}();
bool is_letter(char c) { return letters[static_cast<unsigned char>(c)]; }
bool is_word_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
char lower(char c) { return is_letter(c) ? static_cast<char>(c | 0x20) : c; }

// Whether word (lower case) stands in text at at, whatever the case of text.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i]) return false;
    return true;
}

// The words that say a value stands for no reading, each at the start of
// a word ("_FillValue" too); "fill" alone or as "fillvalue" ("gaps filled
// in 2024" names no value); "nan" and "n/a" only as words of their own,
// as they sit inside many others. One look at each character: a file may
// hold many comment lines.
bool names_missing(std::string_view text) {
    const auto alone = [&](std::size_t at, std::string_view word) {
        const std::size_t end = at + word.size();
        return word_at(text, at, word) && (at == 0 || !is_word_char(text[at - 1])) &&
               (end == text.size() || !is_word_char(text[end]));
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        // To the start of the next word, past the rest of this one.
        if (at > 0 && is_letter(text[at - 1])) {
            while (at < text.size() && is_letter(text[at])) ++at;
            continue;
        }
        switch (lower(text[at])) {
        case 'm':
            if (word_at(text, at, "missing")) return true;
            break;
        case 'u':
            if (word_at(text, at, "undefined")) return true;
            break;
        case 'f':
            if (word_at(text, at, "fill") && (at + 4 == text.size() || !is_letter(text[at + 4]) ||
                                              word_at(text, at, "fillvalue")))
                return true;
            break;
        case 'n':
            for (const std::string_view word :
                 {"null", "nodata", "no data", "no_data", "no-data", "not available"})
                if (word_at(text, at, word)) return true;
            if (alone(at, "nan") || alone(at, "n/a")) return true;
            break;
        default:
            break;
        }
    }
    return false;
}

bool starts_number(std::string_view text, std::size_t at) {
    if (at > 0 && (is_word_char(text[at - 1]) || text[at - 1] == '.')) return false;
    std::size_t p = at;
    if (text[p] == '-' || text[p] == '+') ++p;
    if (p < text.size() && text[p] == '.') ++p;
    return p < text.size() && is_digit(text[p]);
}

} // namespace

void note_missing_comment(missing_comment& note, std::int64_t line, std::string_view text) {
    if (note.line != 0 || !names_missing(text)) return;
    missing_comment found;
    for (std::size_t at = 1; at < text.size() && found.count < found.values.size();) {
        if (!starts_number(text, at)) {
            ++at;
            continue;
        }
        double value = 0.0;
        const std::size_t from = at;
        const number_kind kind = scan_one_number(text, at, value);
        if (at == from) ++at;
        // A number glued to a word ("9999x", "2024-01") is not a value named.
        if (kind != number_kind::value || (at < text.size() && is_word_char(text[at]))) continue;
        found.values[found.count++] = value;
    }
    if (found.count == 0) return;
    found.line = line;
    note = found;
}

void add_later(missing_comment& earlier, const missing_comment& later, std::int64_t later_start) {
    if (earlier.line != 0 || later.line == 0) return;
    earlier = later;
    earlier.line += later_start;
}

} // namespace zanfo
