#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zanfo {

// Exponents (j, k, l, m) of X1 to X4 in one term.
using exponent_tuple = std::array<int, 4>;

// C(No + Nc - 1, Nc - 1), the number of terms, exactly for every int No >= 0
// and Nc 2 to 5; the widest case, about No^4 / 24, still fits 128 bits.
__extension__ using term_count = unsigned __int128;
term_count count_terms(int Nc, int No);

// Decimal text of a term count.
std::string term_count_text(term_count count);

// The terms in layout order: X1's exponent changes slowest, the last present
// variable's fastest. Index in the result is the term number.
std::vector<exponent_tuple> term_layout(int Nc, int No);

} // namespace zanfo
