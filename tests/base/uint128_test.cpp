// The two-halves 128-bit integer against the compiler's own type where there
// is one, and against identities of the arithmetic everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "base/uint128.hpp"

namespace {

using zanfo::portable_uint128;

std::string decimal(portable_uint128 v) {
    std::string text;
    // Digits come out lowest first, so each goes in front; testing after the body makes zero print
    // as "0".
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return text;
}

// Operands of every width, so that carries cross the halves and divisions
// take both the 64-bit and the bitwise road.
portable_uint128 random_operand(std::mt19937_64& random) {
    const std::uint64_t high = random();
    const std::uint64_t low = random();
    switch (random() % 4) {
    case 0:
        // The shift stays within 0 to 63, since shifting a 64-bit value by 64 is undefined. The
        // result can be zero, which matters for divisors.
        return {0, low >> (random() % 64)};
    case 1:
        return {high >> (random() % 64), low};
    case 2:
        return {0, ~std::uint64_t{0}};
    default:
        return {high, low};
    }
}

TEST(Uint128, KnownValues) {
    portable_uint128 p = 1;
    // Ten to the 38th is the largest power of ten below 2^128, about 3.4e38.
    for (int i = 0; i < 38; ++i) p *= 10;
    EXPECT_EQ(decimal(p), "100000000000000000000000000000000000000");
    const portable_uint128 top{~std::uint64_t{0}, ~std::uint64_t{0}};
    EXPECT_EQ(decimal(top), "340282366920938463463374607431768211455");
    EXPECT_EQ(top + 1, 0);
    EXPECT_EQ(portable_uint128{0} - 1, top);
    // A negative int must extend its sign through both halves, giving all ones.
    EXPECT_EQ(portable_uint128(-1), top);
    EXPECT_EQ((portable_uint128{1} << 127) >> 127, 1);
    // Shifting by the full width is defined as zero for this type, unlike for built-in integers.
    EXPECT_EQ(portable_uint128{1} << 128, 0);
    // The two-argument constructor takes the high half first, so (1, 0) is 2^64 and the quotient
    // is the top value's high half.
    EXPECT_EQ(top / portable_uint128(1, 0), ~std::uint64_t{0});
    EXPECT_TRUE(portable_uint128(1, 0) > ~std::uint64_t{0});
}

TEST(Uint128, ArithmeticIdentities) {
    std::mt19937_64 random(20261224);
    for (int i = 0; i < 5000; ++i) {
        const portable_uint128 a = random_operand(random);
        portable_uint128 b = random_operand(random);
        if (b == 0) b = 3;
        const auto shift = static_cast<unsigned>(random() % 128);
        SCOPED_TRACE(decimal(a) + " " + decimal(b) + " " + std::to_string(shift));
        EXPECT_EQ(a / b * b + a % b, a);
        EXPECT_LT(a % b, b);
        // Holds even when a + b wraps, because the subtraction wraps back modulo 2^128.
        EXPECT_EQ(a + b - b, a);
        // Shifting right and back clears the low bits, which is the remainder by that power of
        // two: 13 with shift 2 gives 12, and 13 - 13 % 4 is 12.
        EXPECT_EQ((a >> shift) << shift, a - a % (portable_uint128{1} << shift));
        EXPECT_EQ(a * (portable_uint128{1} << shift), a << shift);
        EXPECT_EQ(a * b, b * a);
#if defined(__SIZEOF_INT128__)
        __extension__ using native = unsigned __int128;
        // Built from the halves, so the native operands do not depend on the arithmetic being
        // tested.
        const native na = (native{a.high()} << 64) | a.low();
        const native nb = (native{b.high()} << 64) | b.low();
        const auto same = [](portable_uint128 p, native n) {
            return p.high() == static_cast<std::uint64_t>(n >> 64) &&
                   p.low() == static_cast<std::uint64_t>(n);
        };
        EXPECT_TRUE(same(a * b, na * nb));
        EXPECT_TRUE(same(a / b, na / nb));
        EXPECT_TRUE(same(a % b, na % nb));
        EXPECT_TRUE(same(a - b, na - nb));
        EXPECT_TRUE(same(a >> shift, na >> shift));
        EXPECT_EQ(a < b, na < nb);
#endif
    }
}

} // namespace
