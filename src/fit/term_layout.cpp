/*
 * Turns term counts into decimal text and collects the exponent tuples in the order the shared
 * walk visits them.
 */
#include "fit/term_layout.hpp"

#include <algorithm>

namespace zanfo {

std::string term_count_text(term_count count) {
    std::string text;
    // Digits come out lowest first, 120 as 021, hence the reversal; zero still yields one digit.
    do {
        text.push_back(static_cast<char>('0' + static_cast<int>(count % 10)));
        count /= 10;
    } while (count != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

std::vector<exponent_tuple> term_layout(int Nc, int No) {
    std::vector<exponent_tuple> layout;
    with_vars(Nc, [&](auto vars) {
        walk_term_exponents<decltype(vars)::value>(
            No, [&](std::size_t, const exponent_tuple& t) { layout.push_back(t); });
    });
    return layout;
}

} // namespace zanfo
