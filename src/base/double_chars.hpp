#pragma once
// Doubles to text and back, shortest or at a precision, with the bits of
// std::to_chars and std::from_chars. A standard library without their
// floating-point forms (the libc++ of Debian's emscripten, for the page)
// gets them from the C library's printf and strtod, which are correctly
// rounded there; the build's feature-test macro picks, so the native
// programs keep the standard's code.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>
#if defined(__has_include) && __has_include(<version>)
#include <version>
#endif
#if defined(__cpp_lib_bit_cast)
#include <bit>
#endif

namespace zanfo {

// The forms from printf and strtod, built everywhere so that the native
// tests hold them to the standard library's bits. They read and write a
// decimal point: the C locale's, as the page's library always has it.
namespace printf_chars {
// Shortest forms: fixed, scientific, or (no format) whichever is shorter,
// fixed on a tie.
std::to_chars_result to_chars(char* first, char* last, double value);
std::to_chars_result to_chars(char* first, char* last, double value, std::chars_format format);
// fixed or scientific at precision digits after the point, as printf's %f, %e.
std::to_chars_result to_chars(char* first, char* last, double value, std::chars_format format,
                              int precision);
// Decimal text without a plus sign, chars_format::general; out of range
// where the correctly rounded value is zero or infinite.
std::from_chars_result from_chars(const char* first, const char* last, double& value);
} // namespace printf_chars

#if defined(__cpp_lib_to_chars)
namespace library_chars = std;
#else
namespace library_chars = printf_chars;
#endif

inline std::to_chars_result double_to_chars(char* first, char* last, double value) {
    return library_chars::to_chars(first, last, value);
}
inline std::to_chars_result double_to_chars(char* first, char* last, double value,
                                            std::chars_format format) {
    return library_chars::to_chars(first, last, value, format);
}
inline std::to_chars_result double_to_chars(char* first, char* last, double value,
                                            std::chars_format format, int precision) {
    return library_chars::to_chars(first, last, value, format, precision);
}
inline std::from_chars_result double_from_chars(const char* first, const char* last,
                                                double& value) {
#if defined(__cpp_lib_to_chars)
    return std::from_chars(first, last, value, std::chars_format::general);
#else
    return printf_chars::from_chars(first, last, value);
#endif
}

inline std::uint64_t double_bits(double value) {
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<std::uint64_t>(value);
#else
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
#endif
}

} // namespace zanfo
