#include "base/contraction_canary.hpp"

namespace zanfo {
namespace {

// Volatile, so that the expression is compiled for the machine rather than
// folded at compile time, where it would round as the language says. a * b
// is 1 - 2^-54 exactly, halfway between two doubles, and rounds to 1: with
// two roundings the sum is 0, with one it is -2^-54.
const volatile double canary_a = 1.0 + 0x1p-27;
const volatile double canary_b = 1.0 - 0x1p-27;
const volatile double canary_c = -1.0;

} // namespace

bool products_round_separately() {
    const double a = canary_a;
    const double b = canary_b;
    const double c = canary_c;
    return a * b + c == 0.0;
}

} // namespace zanfo
