#pragma once
// Unsigned 128-bit integers for the exact steps of the number text and the
// term count: the compiler's own type where it has one, otherwise two 64-bit
// halves with the same operations and the same results (32-bit targets have
// no such type). Defining ZANFO_PORTABLE_UINT128 takes the halves everywhere,
// so that they can be tested on any machine.
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace zanfo {

class portable_uint128 {
  public:
    constexpr portable_uint128() = default;
    // Like the built-in type: any integer converts, a negative one modulo 2^128.
    template <std::integral T>
    constexpr portable_uint128(T value) // NOLINT(google-explicit-constructor)
        : high_(is_negative(value) ? ~std::uint64_t{0} : 0),
          low_(static_cast<std::uint64_t>(value)) {}
    constexpr portable_uint128(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

    template <std::integral T> constexpr explicit operator T() const {
        return static_cast<T>(low_);
    }
    constexpr explicit operator bool() const { return (high_ | low_) != 0; }
    [[nodiscard]] constexpr std::uint64_t high() const { return high_; }
    [[nodiscard]] constexpr std::uint64_t low() const { return low_; }

    friend constexpr bool operator==(portable_uint128 a, portable_uint128 b) = default;
    friend constexpr auto operator<=>(portable_uint128 a, portable_uint128 b) {
        return a.high_ != b.high_ ? a.high_ <=> b.high_ : a.low_ <=> b.low_;
    }

    friend constexpr portable_uint128 operator+(portable_uint128 a, portable_uint128 b) {
        const std::uint64_t low = a.low_ + b.low_;
        return {a.high_ + b.high_ + (low < a.low_ ? 1U : 0U), low};
    }
    friend constexpr portable_uint128 operator-(portable_uint128 a, portable_uint128 b) {
        return {a.high_ - b.high_ - (a.low_ < b.low_ ? 1U : 0U), a.low_ - b.low_};
    }
    friend constexpr portable_uint128 operator*(portable_uint128 a, portable_uint128 b) {
        portable_uint128 product = multiply(a.low_, b.low_);
        product.high_ += a.high_ * b.low_ + a.low_ * b.high_;
        return product;
    }
    friend constexpr portable_uint128 operator<<(portable_uint128 a, unsigned shift) {
        if (shift >= 128) return {};
        if (shift >= 64) return {a.low_ << (shift - 64), 0};
        if (shift == 0) return a;
        return {(a.high_ << shift) | (a.low_ >> (64 - shift)), a.low_ << shift};
    }
    friend constexpr portable_uint128 operator>>(portable_uint128 a, unsigned shift) {
        if (shift >= 128) return {};
        if (shift >= 64) return {0, a.high_ >> (shift - 64)};
        if (shift == 0) return a;
        return {a.high_ >> shift, (a.low_ >> shift) | (a.high_ << (64 - shift))};
    }
    // Division by zero is as undefined as for the built-in type.
    friend constexpr portable_uint128 operator/(portable_uint128 a, portable_uint128 b) {
        portable_uint128 quotient;
        portable_uint128 remainder;
        divide(a, b, quotient, remainder);
        return quotient;
    }
    friend constexpr portable_uint128 operator%(portable_uint128 a, portable_uint128 b) {
        portable_uint128 quotient;
        portable_uint128 remainder;
        divide(a, b, quotient, remainder);
        return remainder;
    }

    constexpr portable_uint128& operator+=(portable_uint128 b) { return *this = *this + b; }
    constexpr portable_uint128& operator-=(portable_uint128 b) { return *this = *this - b; }
    constexpr portable_uint128& operator*=(portable_uint128 b) { return *this = *this * b; }
    constexpr portable_uint128& operator/=(portable_uint128 b) { return *this = *this / b; }
    constexpr portable_uint128& operator%=(portable_uint128 b) { return *this = *this % b; }
    constexpr portable_uint128& operator<<=(unsigned shift) { return *this = *this << shift; }
    constexpr portable_uint128& operator>>=(unsigned shift) { return *this = *this >> shift; }

  private:
    template <std::integral T> static constexpr bool is_negative(T value) {
        if constexpr (std::is_signed_v<T>)
            return value < 0;
        else
            return false;
    }

    // The full product of two halves, from four products of 32-bit quarters.
    static constexpr portable_uint128 multiply(std::uint64_t a, std::uint64_t b) {
        constexpr std::uint64_t quarter = 0xffffffffU;
        const std::uint64_t p0 = (a & quarter) * (b & quarter);
        const std::uint64_t p1 = (a & quarter) * (b >> 32);
        const std::uint64_t p2 = (a >> 32) * (b & quarter);
        const std::uint64_t p3 = (a >> 32) * (b >> 32);
        const std::uint64_t middle = (p0 >> 32) + (p1 & quarter) + (p2 & quarter);
        return {p3 + (p1 >> 32) + (p2 >> 32) + (middle >> 32), (middle << 32) | (p0 & quarter)};
    }

    // A 64-bit division wherever both fit, otherwise one bit at a time; the
    // wide case is rare in the callers (values of 2^53 and more).
    static constexpr void divide(portable_uint128 a, portable_uint128 b, portable_uint128& quotient,
                                 portable_uint128& remainder) {
        if (a.high_ == 0 && b.high_ == 0) {
            quotient = a.low_ / b.low_;
            remainder = a.low_ % b.low_;
            return;
        }
        quotient = 0;
        remainder = 0;
        for (int bit = 127; bit >= 0; --bit) {
            remainder = (remainder << 1) | ((a >> static_cast<unsigned>(bit)).low_ & 1U);
            if (remainder >= b) {
                remainder -= b;
                quotient = quotient | (portable_uint128{1} << static_cast<unsigned>(bit));
            }
        }
    }

    friend constexpr portable_uint128 operator|(portable_uint128 a, portable_uint128 b) {
        return {a.high_ | b.high_, a.low_ | b.low_};
    }

    std::uint64_t high_ = 0;
    std::uint64_t low_ = 0;
};

#if defined(__SIZEOF_INT128__) && !defined(ZANFO_PORTABLE_UINT128)
__extension__ using uint128 = unsigned __int128;
#else
using uint128 = portable_uint128;
#endif

} // namespace zanfo
