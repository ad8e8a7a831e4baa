#include "input/missing_comment.hpp"

#include <cctype>
#include <initializer_list>

#include "input/scan_number.hpp"

namespace zanfo {
namespace {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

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
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (at > 0 && std::isalpha(static_cast<unsigned char>(text[at - 1])) != 0) continue;
        const char c = lower(text[at]);
        if (c != 'm' && c != 'n' && c != 'f' && c != 'u') continue;
        for (const std::string_view word : {"missing", "null", "nodata", "no data", "no_data",
                                            "no-data", "undefined", "not available"})
            if (word_at(text, at, word)) return true;
        if (word_at(text, at, "fill")) {
            const std::size_t end = at + 4;
            if (end == text.size() || std::isalpha(static_cast<unsigned char>(text[end])) == 0 ||
                word_at(text, at, "fillvalue"))
                return true;
        }
        for (const std::string_view word : {"nan", "n/a"}) {
            const std::size_t end = at + word.size();
            if (word_at(text, at, word) && (at == 0 || !is_word_char(text[at - 1])) &&
                (end == text.size() || !is_word_char(text[end])))
                return true;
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
