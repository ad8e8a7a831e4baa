#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zanfo {

// Points that come from memory instead of a data file, taken in row order as
// if each row were a data line: Y and X1 to X4 of row i are the doubles at
// first[c] + i * stride[c] bytes (c 0 for Y, v for Xv). Strides in bytes,
// so that any array the caller holds (rows or columns first, a slice, a
// field of a record) is read where it lies, without a copy.
struct point_arrays {
    std::array<const unsigned char*, 5> first{};
    std::array<std::ptrdiff_t, 5> stride{};
    std::int64_t rows = 0;

    [[nodiscard]] double at(std::size_t column, std::int64_t row) const {
        double value = 0.0;
        // A field of a record need not lie on a multiple of 8 bytes.
        std::memcpy(&value, first[column] + row * stride[column], sizeof value);
        return value;
    }
};

} // namespace zanfo
