#include "input/missing_comment.hpp"

#include <cctype>
#include <initializer_list>

#include "input/scan_number.hpp"

namespace zanfo {
namespace {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Where word (lower case) stands in text from at on, whatever the case of
// text; npos where it does not. Without a copy: a file may hold many
// comment lines.
std::size_t find_word(std::string_view text, std::string_view word, std::size_t at) {
    for (; at + word.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < word.size() && lower(text[at + i]) == word[i]) ++i;
        if (i == word.size()) return at;
    }
    return std::string_view::npos;
}

// The words that say a value stands for no reading. "nan" and "n/a" only
// as words of their own: they sit inside many others.
bool names_missing(std::string_view text) {
    // Each at the start of a word ("_FillValue" too); "fill" as a word of
    // its own or as "fillvalue": "gaps filled in 2024" names no value.
    for (const std::string_view word : {"missing", "null", "fill", "nodata", "no data", "no_data",
                                        "no-data", "undefined", "not available"}) {
        for (std::size_t at = find_word(text, word, 0); at != std::string_view::npos;
             at = find_word(text, word, at + 1)) {
            if (at > 0 && std::isalpha(static_cast<unsigned char>(text[at - 1])) != 0) continue;
            const std::size_t end = at + word.size();
            if (word == "fill" && end < text.size() &&
                std::isalpha(static_cast<unsigned char>(text[end])) != 0 &&
                find_word(text.substr(at, 9), "fillvalue", 0) != 0)
                continue;
            return true;
        }
    }
    for (const std::string_view word : {"nan", "n/a"}) {
        for (std::size_t at = find_word(text, word, 0); at != std::string_view::npos;
             at = find_word(text, word, at + 1)) {
            const std::size_t end = at + word.size();
            if ((at == 0 || !is_word_char(text[at - 1])) &&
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
