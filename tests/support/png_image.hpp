#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zanfo::test {

struct rgb {
    int r = 0, g = 0, b = 0;
};

// An 8-bit RGB or RGBA PNG, as browsers write their screenshots, decoded to
// RGB (alpha is dropped: a screenshot is opaque).
struct png_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // RGB, rows from the top

    [[nodiscard]] rgb at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) *
                              3;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
};

// Throws std::runtime_error with the reason when the file is no such PNG.
png_image read_png(const std::filesystem::path& path);

// "#rrggbb"
rgb colour_of(const std::string& hex);

} // namespace zanfo::test
