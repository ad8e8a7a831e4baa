// The data-line scan over arbitrary line text: never reads past the line,
// reports only the five slots, and stores only finite values. A slot it
// reports filled must also be filled when the same text is scanned again
// with different cell contents (the scan depends on the text alone).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "input/scan_number.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly size bytes on the heap, so that a read one byte past
    // the line is an AddressSanitizer report rather than a silent success.
    const auto copy = std::make_unique<char[]>(size == 0 ? 1 : size);
    if (size != 0) std::memcpy(copy.get(), data, size);
    const std::string_view line(copy.get(), size);

    double Y = 1.0;
    std::array<double, 4> X{1.0, 1.0, 1.0, 1.0};
    const zanfo::slot_mask filled = zanfo::scan_data_line(line, Y, X);
    if ((filled & ~0x1fu) != 0) std::abort();
    if ((filled & 1u) != 0 && !std::isfinite(Y)) std::abort();
    for (unsigned v = 0; v < 4; ++v) {
        const bool slot = (filled & (2u << v)) != 0;
        if (slot && !std::isfinite(X[v])) std::abort();
        if (!slot && X[v] != 1.0) std::abort(); // an empty slot leaves its cell alone
    }

    double Y2 = -7.0;
    std::array<double, 4> X2{-7.0, -7.0, -7.0, -7.0};
    if (zanfo::scan_data_line(line, Y2, X2) != filled) std::abort();
    if ((filled & 1u) != 0 && Y2 != Y) std::abort();
    for (unsigned v = 0; v < 4; ++v)
        if ((filled & (2u << v)) != 0 && X2[v] != X[v]) std::abort();
    return 0;
}
