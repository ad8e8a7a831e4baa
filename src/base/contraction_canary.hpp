#pragma once

namespace zanfo {

// Whether this library computes a * b + c with two roundings, the product's
// and the sum's, as every result of the program is specified. False where
// the build fuses the two into one multiply-add (floating-point contraction:
// GCC's default wherever the target has such an instruction and the flags
// do not say -ffp-contract=off) or carries the product at a wider precision
// (the x87 unit); such a build writes other bits than every other machine.
bool products_round_separately();

} // namespace zanfo
