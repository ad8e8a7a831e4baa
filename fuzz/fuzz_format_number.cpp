// format_number over every double: eight input bytes are the bits of the
// value; any other input is a number text read by strtod, which reaches the
// decimal ties that random bits almost never hit.
//
// Properties: the text has the required shape; it reads back within half a
// unit of the value's sixth significant digit; and it equals the text built
// from the exact decimal expansion that glibc's printf gives, rounded half
// away from zero.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/format_number.hpp"
#include "support/number_reference.hpp"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the shape of a finite, non-zero text and returns its decimal
// exponent X and its significant digits (trailing zeros of a whole number
// with X 6 excluded). Aborts on any deviation.
int check_shape(const std::string& text, std::string& significant) {
    std::size_t i = 0;
    if (text[i] == '-') ++i;
    const std::size_t e = text.find('E');
    if (e != std::string::npos) {
        // d[.ddddd]E(+|-)ddd
        if (!is_digit(text[i]) || text[i] == '0') std::abort();
        significant = text[i++];
        if (text[i] == '.') {
            ++i;
            for (; i < e; ++i) {
                if (!is_digit(text[i])) std::abort();
                significant += text[i];
            }
            if (significant.size() < 2 || significant.back() == '0') std::abort();
        }
        if (i != e || significant.size() > 6) std::abort();
        const char sign = text[e + 1];
        if (sign != '+' && sign != '-') std::abort();
        if (text.size() != e + 5) std::abort();
        for (std::size_t k = e + 2; k < e + 5; ++k)
            if (!is_digit(text[k])) std::abort();
        const int magnitude = std::atoi(text.c_str() + e + 2);
        const int X = sign == '-' ? -magnitude : magnitude;
        if (X >= -4 && X <= 6) std::abort();
        return X;
    }
    int X = 0;
    if (text.compare(i, 2, "0.") == 0) {
        i += 2;
        int zeros = 0;
        while (text[i] == '0') ++i, ++zeros;
        X = -zeros - 1;
        if (X < -4) std::abort();
        for (; i < text.size(); ++i) {
            if (!is_digit(text[i])) std::abort();
            significant += text[i];
        }
        if (significant.empty() || significant.back() == '0') std::abort();
    } else {
        if (!is_digit(text[i]) || text[i] == '0') std::abort();
        std::string whole;
        while (i < text.size() && is_digit(text[i])) whole += text[i++];
        X = static_cast<int>(whole.size()) - 1;
        if (X > 6) std::abort();
        if (X == 6) {
            if (whole.back() != '0' || i != text.size()) std::abort();
            whole.pop_back();
        }
        significant = whole;
        if (i < text.size()) {
            if (text[i++] != '.' || i == text.size()) std::abort();
            for (; i < text.size(); ++i) {
                if (!is_digit(text[i])) std::abort();
                significant += text[i];
            }
            if (significant.back() == '0') std::abort();
        }
    }
    if (significant.size() > 6) std::abort();
    return X;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    double value = 0.0;
    if (size == sizeof value) {
        std::memcpy(&value, data, sizeof value);
    } else {
        const std::string text(reinterpret_cast<const char*>(data), size);
        value = std::strtod(text.c_str(), nullptr);
    }

    // Exactly the room the interface promises: more would be an ASan report.
    const auto out = std::make_unique<char[]>(zanfo::number_text_size);
    const std::size_t length = zanfo::format_number(value, out.get());
    if (length > 13 || std::strlen(out.get()) != length) std::abort();
    const std::string text(out.get(), length);

    if (std::isnan(value)) {
        if (text != "NAN") std::abort();
        return 0;
    }
    if (std::isinf(value)) {
        if (text != (value < 0 ? "-INF" : "INF")) std::abort();
        return 0;
    }
    if (value == 0.0) {
        if (text != "0") std::abort();
        return 0;
    }
    if ((text[0] == '-') != (value < 0)) std::abort();

    std::string significant;
    const int X = check_shape(text, significant);
    const long double back = std::strtold(text.c_str(), nullptr);
    const long double magnitude = std::fabs(static_cast<long double>(value));
    // A value that rounded up into the next decade has the unit of its own.
    const bool carried = significant == "1" && magnitude < std::fabs(back);
    const long double half_unit = 0.5L * std::pow(10.0L, X - 5 - (carried ? 1 : 0));
    const long double error = std::fabs(std::fabs(back) - magnitude);
    if (error > half_unit * (1.0L + 1e-12L)) std::abort();

    if (text != zanfo::test::reference_format(value).text) std::abort();
    return 0;
}
