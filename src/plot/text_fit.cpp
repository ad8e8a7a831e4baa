#include "plot/text_fit.hpp"

#include <array>
#include <cstddef>

namespace zanfo::plot {
namespace {

// Advance widths in thousandths of the font size of the printable ASCII
// characters from the blank on, as headless Chromium draws DejaVu Sans.
constexpr std::array<short, 95> normal_widths = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361,  318, 337, 636, 636, 636,
    636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632,
    575, 775, 752, 295, 295, 656, 557, 863, 748, 787, 603, 787, 695, 635,  611, 732, 684, 989, 685,
    611, 685, 390, 337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352,  635, 634, 278, 278, 579,
    278, 974, 634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592,  525, 636, 337, 636, 838};
constexpr std::array<short, 95> bold_widths = {
    348,  456, 521, 838, 696, 1002, 872, 306,  457, 457, 523, 838, 380, 415,  380, 365,
    696,  696, 696, 696, 696, 696,  696, 696,  696, 696, 400, 400, 838, 838,  838, 580,
    1000, 774, 762, 734, 830, 683,  683, 821,  837, 372, 372, 775, 637, 995,  837, 850,
    733,  850, 770, 720, 682, 812,  774, 1103, 771, 724, 725, 457, 365, 457,  838, 500,
    500,  675, 716, 593, 716, 678,  435, 716,  712, 343, 343, 665, 343, 1042, 712, 687,
    716,  716, 493, 595, 478, 712,  652, 924,  645, 652, 582, 712, 365, 712,  838};
// Kerning and hinting move a glyph by a few hundredths; other fonts of the
// list are narrower.
constexpr double slack = 1.05;
// Anything beyond ASCII: as wide as the widest letters, and a wide
// character of an East Asian script.
constexpr int other_width = 1100;

constexpr std::string_view ellipsis = "\xE2\x80\xA6"; // U+2026

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int width_of(std::string_view character, font_weight weight) {
    const auto c = static_cast<unsigned char>(character.front());
    if (c < 0x20 || c > 0x7e) return other_width;
    return (weight == font_weight::bold ? bold_widths : normal_widths)[c - 0x20];
}

// The text's characters, each a whole UTF-8 sequence.
std::vector<std::string_view> characters_of(std::string_view text) {
    std::vector<std::string_view> characters;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        while (end < text.size() && is_continuation(text[end])) ++end;
        characters.push_back(text.substr(i, end - i));
        i = end;
    }
    return characters;
}

struct line_breaker {
    double width;
    double font_size;
    font_weight weight;

    double width_of_run(const std::vector<std::string_view>& chars, std::size_t from,
                        std::size_t to) const {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += width_of(chars[i], weight);
        return sum * font_size / 1000 * slack;
    }

    // Greedy: as many words as fit on each line, a blank between words
    // dropped at a break; a word wider than a line is cut where it must be.
    std::vector<std::string> lines_of(const std::vector<std::string_view>& chars) const {
        std::vector<std::string> lines;
        std::string line;
        double used = 0;
        const auto end_line = [&] {
            lines.push_back(line);
            line.clear();
            used = 0;
        };
        std::size_t i = 0;
        while (i < chars.size()) {
            if (chars[i] == " ") {
                const double blank = width_of_run(chars, i, i + 1);
                if (!line.empty() && used + blank <= width) {
                    line += ' ';
                    used += blank;
                }
                ++i;
                continue;
            }
            std::size_t word_end = i;
            while (word_end < chars.size() && chars[word_end] != " ") ++word_end;
            const double word = width_of_run(chars, i, word_end);
            if (used + word <= width) {
                for (std::size_t k = i; k < word_end; ++k) line += chars[k];
                used += word;
                i = word_end;
                continue;
            }
            if (!line.empty() && word <= width) {
                while (!line.empty() && line.back() == ' ') line.pop_back();
                end_line();
                continue;
            }
            // The word is wider than a line: as much of it as fits here.
            while (i < word_end) {
                const double w = width_of_run(chars, i, i + 1);
                if (used + w > width && !line.empty()) break;
                line += chars[i];
                used += w;
                ++i;
            }
            if (i < word_end) end_line();
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty() || lines.empty()) end_line();
        return lines;
    }
};

} // namespace

double text_width(std::string_view text, double font_size, font_weight weight) {
    double sum = 0;
    for (const std::string_view c : characters_of(text)) sum += width_of(c, weight);
    return sum * font_size / 1000 * slack;
}

std::vector<std::string> fit_lines(std::string_view text, double width, double font_size,
                                   font_weight weight, int max_lines) {
    const line_breaker breaker{width, font_size, weight};
    const std::vector<std::string_view> chars = characters_of(text);
    std::vector<std::string> lines = breaker.lines_of(chars);
    if (static_cast<int>(lines.size()) <= max_lines) return lines;
    // The most characters kept, half from either end, with which the text
    // still fits: found by halving, as fewer never need more lines.
    const auto shortened = [&](std::size_t kept) {
        std::vector<std::string_view> cut(chars.begin(),
                                          chars.begin() + static_cast<long>(kept - kept / 2));
        cut.push_back(ellipsis);
        cut.insert(cut.end(), chars.end() - static_cast<long>(kept / 2), chars.end());
        return breaker.lines_of(cut);
    };
    std::size_t low = 0, high = chars.size();
    while (low + 1 < high) {
        const std::size_t middle = (low + high) / 2;
        if (static_cast<int>(shortened(middle).size()) <= max_lines)
            low = middle;
        else
            high = middle;
    }
    lines = shortened(low);
    if (static_cast<int>(lines.size()) > max_lines)
        lines.resize(static_cast<std::size_t>(max_lines));
    return lines;
}

std::string fit_line(std::string_view text, double width, double font_size, font_weight weight) {
    return fit_lines(text, width, font_size, weight, 1).front();
}

} // namespace zanfo::plot
