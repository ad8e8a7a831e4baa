#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/uint128.hpp"

namespace zanfo {

// Exponents (j, k, l, m) of X1 to X4 in one term.
using exponent_tuple = std::array<int, 4>;

// C(No + Nc - 1, Nc - 1), the number of terms, exactly for every int No >= 0
// and Nc 2 to 5; the widest case, about No^4 / 24, still fits 128 bits.
using term_count = uint128;
constexpr term_count count_terms(int Nc, int No) {
    // C(No + i, i) for i = 1 .. Nc - 1; each step divides exactly.
    term_count count = 1;
    for (int i = 1; i < Nc; ++i)
        count = count * (static_cast<term_count>(No) + static_cast<term_count>(i)) /
                static_cast<term_count>(i);
    return count;
}

// The most terms a fit may have, and so the highest order any run reaches:
// one variable (Nc 2) with every term. Power tables hold max_order + 1 entries.
constexpr int max_terms = 90;
constexpr int max_order = max_terms - 1;
static_assert(count_terms(2, max_order) == max_terms && count_terms(2, max_order + 1) > max_terms,
              "the largest order is the one of a two-column fit with every term");

// Decimal text of a term count.
std::string term_count_text(term_count count);

// The one walk of the terms in layout order, for Vars variables (Nc - 1):
// X1's exponent changes slowest, the last variable's fastest. A prefix is
// formed per loop level: first(e) for X1's exponent e, then next(prefix, v,
// e) for variable v's, so whatever the levels share is formed once; leaf(n,
// prefix) then takes term n. Vars is a constant so that the loops of absent
// variables vanish.
template <std::size_t Vars, class First, class Next, class Leaf>
[[gnu::always_inline]] inline void walk_terms(int No, First&& first, Next&& next, Leaf&& leaf) {
    static_assert(Vars >= 1 && Vars <= 4);
    const auto top = static_cast<std::size_t>(No);
    std::size_t n = 0;
    for (std::size_t j = 0; j <= top; ++j) {
        const auto a = first(j);
        if constexpr (Vars == 1) {
            leaf(n++, a);
        } else {
            for (std::size_t k = 0; k <= top - j; ++k) {
                const auto b = next(a, 1, k);
                if constexpr (Vars == 2) {
                    leaf(n++, b);
                } else {
                    for (std::size_t l = 0; l <= top - j - k; ++l) {
                        const auto c = next(b, 2, l);
                        if constexpr (Vars == 3) {
                            leaf(n++, c);
                        } else {
                            for (std::size_t m = 0; m <= top - j - k - l; ++m)
                                leaf(n++, next(c, 3, m));
                        }
                    }
                }
            }
        }
    }
}

// walk_terms with the exponent tuple as the prefix: leaf(n, tuple).
template <std::size_t Vars, class Leaf>
[[gnu::always_inline]] inline void walk_term_exponents(int No, Leaf&& leaf) {
    walk_terms<Vars>(
        No,
        [](std::size_t j) {
            return exponent_tuple{static_cast<int>(j), 0, 0, 0};
        },
        [](exponent_tuple t, std::size_t v, std::size_t e) {
            t[v] = static_cast<int>(e);
            return t;
        },
        leaf);
}

// Calls f with the number of variables of an Nc-column fit (X1 always, X2..X4
// as the columns allow) as a std::integral_constant.
template <class F> decltype(auto) with_vars(int Nc, F&& f) {
    switch (Nc < 2 ? 1 : (Nc > 5 ? 4 : Nc - 1)) {
    case 1:
        return f(std::integral_constant<std::size_t, 1>{});
    case 2:
        return f(std::integral_constant<std::size_t, 2>{});
    case 3:
        return f(std::integral_constant<std::size_t, 3>{});
    default:
        return f(std::integral_constant<std::size_t, 4>{});
    }
}

// The terms in layout order. Index in the result is the term number.
std::vector<exponent_tuple> term_layout(int Nc, int No);

} // namespace zanfo
