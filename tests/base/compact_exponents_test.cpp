/*
 * Checks the in-place shortening of exponents after a capital E, where plus signs and leading
 * zeros go and a minus sign stays. Fixed tables cover texts that change and texts that must not.
 * Random texts then go through both the library and a slow model of the rules, and the two results
 * must agree. A last test covers the search for a string's terminator.
 */
#include "base/compact_exponents.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::string compacted(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    // The library edits through a bare pointer, so it needs a writable copy, and a vector built
    // from a string's characters has no terminator of its own.
    buffer.push_back('\0');
    zanfo::compact_exponents(buffer.data());
    return std::string(buffer.data());
}

// The rules exactly as written: after every deletion the scan starts again at
// the first character. Slow, but obviously right.
std::string compacted_by_rescanning(std::string text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // A NUL stands for the position past the end; it matches no rule, so a trailing E is kept.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == 'E' && (next == '+' || next == '0')) {
            text.erase(i + 1, 1);
            i = 0;
        } else if (text[i] == 'E' && next == '-' && i + 2 < text.size() && text[i + 2] == '0') {
            // Only the zero goes and the minus stays: "E-005" becomes "E-05", then "E-5", while
            // "1E-000" ends as "1E-".
            text.erase(i + 2, 1);
            i = 0;
        } else {
            ++i;
        }
    }
    return text;
}

struct Case {
    const char* input;
    const char* expected;
};

TEST(CompactExponents, RewritesExponents) {
    constexpr Case cases[] = {
        {"1.5E+007", "1.5E7"},
        {"-2.5E-005", "-2.5E-5"},
        {"1E+010", "1E10"},
        {"1.23457E+100", "1.23457E100"},
        {"6.02E+023", "6.02E23"},
        {"1E+000", "1E"},
        {"1E-000", "1E-"},
        {"1E+-05", "1E-5"},
        {"1E0+05", "1E5"},
        {"EE+05", "EE5"},
        {"1E+007 2E-008", "1E7 2E-8"},
        {"error: rms=1.23457E-005, bias=-3.1E-017, F-value=123.456",
         "error: rms=1.23457E-5, bias=-3.1E-17, F-value=123.456"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compacted(c.input), c.expected) << "input: \"" << c.input << '"';
    }
}

TEST(CompactExponents, LeavesOtherTextAlone) {
    // Lower-case e is not an exponent mark here, zeros after a nonzero digit stay ("1E-300"), and
    // a plus behind a minus stays ("1E-+5").
    constexpr const char* unchanged[] = {
        "1E-300", "-1234.5", "0.000123456", "1234570", "",    "1.5e+007", "1e-005", "E",
        "1E",     "1E-",     "E-",          "1E-+5",   "1E5", "+007",     "-0.5",
    };
    for (const char* text : unchanged) {
        EXPECT_EQ(compacted(text), text) << "input: \"" << text << '"';
    }
}

TEST(CompactExponents, SinglePassMatchesRescanningOnRandomText) {
    constexpr std::uint32_t seed = 20240611;
    constexpr char alphabet[] = "E+-0123456789.xe";
    constexpr std::size_t letters = sizeof alphabet - 1;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> length(0, 24);
    // Favour 'E', '+', '-' and '0' so that long runs of deletions are common.
    std::discrete_distribution<std::size_t> letter(
        {6, 3, 3, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    // Weights pair with letters by position, and sizeof counted the terminator, hence the minus
    // one above. An extra weight would draw an index past the last letter.
    ASSERT_EQ(letter.probabilities().size(), letters);
    for (int round = 0; round < 200000; ++round) {
        std::string text(length(rng), ' ');
        for (char& c : text) {
            c = alphabet[letter(rng)];
        }
        const std::string once = compacted(text);
        ASSERT_EQ(once, compacted_by_rescanning(text))
            << "seed " << seed << " input \"" << text << '"';
        ASSERT_LE(once.size(), text.size()) << "input \"" << text << '"';
        ASSERT_EQ(compacted(once), once) << "not idempotent on \"" << text << '"';
    }
}

TEST(StringEnd, FindsTerminator) {
    char empty[] = "";
    EXPECT_EQ(zanfo::string_end(empty), empty);
    char text[] = "1.5E7";
    EXPECT_EQ(zanfo::string_end(text), text + 5);
    char inner[] = "ab\0cd";
    EXPECT_EQ(zanfo::string_end(inner), inner + 2);
}

} // namespace
