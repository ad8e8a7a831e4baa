// Texts fitted into their room: broken between words, shortened in the
// middle when they need more lines than they may have, never wider than the
// room and never cut inside a UTF-8 character.
#include "plot/text_fit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zanfo::plot::fit_lines;
using zanfo::plot::font_weight;
using zanfo::plot::text_width;

constexpr const char* ellipsis = "\xE2\x80\xA6";

bool is_whole_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (c >= 0x80 && c < 0xC0) return false; // a continuation byte first
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

TEST(TextFit, WidthsGrowWithTheLettersAndTheSize) {
    EXPECT_EQ(text_width("", 12), 0);
    EXPECT_LT(text_width("iiii", 12), text_width("WWWW", 12));
    EXPECT_LT(text_width("ABC", 12), text_width("ABC", 12, font_weight::bold));
    EXPECT_DOUBLE_EQ(text_width("ABC", 24), 2 * text_width("ABC", 12));
    // A character beyond ASCII counts once, however many bytes it takes.
    EXPECT_DOUBLE_EQ(text_width("\xC3\xA9", 12), text_width("\xE2\x88\x92", 12));
}

struct fit_case {
    std::string text;
    double width;
    int max_lines;
    std::vector<std::string> lines; // empty: only the general properties
};

const std::string path(90, 'P');
const fit_case fit_cases[] = {
    {"FILE=RUN.DAT, VARIABLES=2", 400, 3, {"FILE=RUN.DAT, VARIABLES=2"}},
    // Broken between words, the blank at the break dropped.
    {"one two three four", text_width("three four", 15), 3, {"one two", "three four"}},
    // A word wider than a line is cut where it must be.
    {"ABCDEFGHIJ", text_width("ABCDE", 15), 3, {"ABCDE", "FGHIJ"}},
    // Too long for its lines: both ends stay, the middle goes.
    {"FILE=/DATA/" + path + "/RUN.DAT, VARIABLES=2, ORDER=1, TERMS=2", 300, 2, {}},
    {"caf\xC3\xA9 \xE2\x88\x92 " + std::string(200, 'x') + " \xE2\x88\x92 caf\xC3\xA9", 120, 1, {}},
    {"", 100, 2, {""}},
};

TEST(TextFit, LinesFitTheirRoomAndKeepBothEnds) {
    for (const auto& c : fit_cases) {
        const std::vector<std::string> lines =
            fit_lines(c.text, c.width, 15, font_weight::normal, c.max_lines);
        if (!c.lines.empty()) {
            EXPECT_EQ(lines, c.lines) << c.text;
        }
        ASSERT_GE(lines.size(), 1u);
        EXPECT_LE(static_cast<int>(lines.size()), c.max_lines) << c.text;
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(text_width(line, 15), c.width) << line;
            EXPECT_TRUE(is_whole_utf8(line)) << line;
            joined += line;
        }
        if (joined.find(ellipsis) != std::string::npos) {
            // What is kept is the start and the end of the text.
            const std::string head = joined.substr(0, joined.find(ellipsis));
            const std::string tail = joined.substr(joined.find(ellipsis) + 3);
            std::string compact;
            for (const char ch : c.text)
                if (ch != ' ') compact += ch;
            std::string kept_head, kept_tail;
            for (const char ch : head)
                if (ch != ' ') kept_head += ch;
            for (const char ch : tail)
                if (ch != ' ') kept_tail += ch;
            EXPECT_EQ(compact.rfind(kept_head, 0), 0u) << joined;
            EXPECT_EQ(compact.substr(compact.size() - kept_tail.size()), kept_tail) << joined;
            EXPECT_GT(kept_tail.size(), 3u) << joined;
        }
    }
    // The long path keeps the numbers of the fit behind it.
    const std::vector<std::string> heading =
        fit_lines(fit_cases[3].text, 300, 15, font_weight::normal, 2);
    EXPECT_NE(heading.back().find("TERMS=2"), std::string::npos) << heading.back();
    EXPECT_NE((heading.front() + heading.back()).find(ellipsis), std::string::npos);
    EXPECT_EQ(heading.front().rfind("FILE=/DATA/", 0), 0u) << heading.front();
}

} // namespace
