#include "fit/term_layout.hpp"

#include <algorithm>

namespace zanfo {

term_count count_terms(int Nc, int No) {
    // C(No + i, i) for i = 1 .. Nc - 1; each step divides exactly.
    term_count count = 1;
    for (int i = 1; i < Nc; ++i)
        count = count * (static_cast<term_count>(No) + static_cast<term_count>(i)) /
                static_cast<term_count>(i);
    return count;
}

std::string term_count_text(term_count count) {
    std::string text;
    do {
        text.push_back(static_cast<char>('0' + static_cast<int>(count % 10)));
        count /= 10;
    } while (count != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

std::vector<exponent_tuple> term_layout(int Nc, int No) {
    std::vector<exponent_tuple> layout;
    for (int j = 0; j <= No; ++j)
        for (int k = 0; k <= (Nc >= 3 ? No - j : 0); ++k)
            for (int l = 0; l <= (Nc >= 4 ? No - j - k : 0); ++l)
                for (int m = 0; m <= (Nc >= 5 ? No - j - k - l : 0); ++m)
                    layout.push_back({j, k, l, m});
    return layout;
}

} // namespace zanfo
