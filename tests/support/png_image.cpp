/*
 * Decodes a PNG into plain RGB bytes so that tests can look at single pixels. read_png walks the
 * chunks to collect the header and the compressed data, inflates that data in one go, undoes the
 * row filters and drops any alpha. Input it does not support or cannot decode ends in
 * std::runtime_error with the path in front.
 */
#include "support/png_image.hpp"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace zanfo::test {
namespace {

std::uint32_t big_endian(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // Without the cast, a byte of 0x80 or more could be negative and its sign bits would overwrite
    // the higher bytes.
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Picks whichever neighbour is closest to a + b - c; ties go to a, then b, an order the PNG format
// fixes. For 10, 20 and 15 the estimate is 15, so c wins.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

} // namespace

png_image read_png(const std::filesystem::path& path) {
    const std::string file = read_file(path);
    const std::string why = path.string() + ": ";
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        throw std::runtime_error(why + "not a PNG file");
    png_image image;
    int channels = 0;
    std::string compressed;
    // The signature takes 8 bytes. Each chunk adds 12 to its data: length, type and checksum, 4
    // bytes each.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = big_endian(file, at);
        const std::string type = file.substr(at + 4, 4);
        if (at + 12 + length > file.size()) throw std::runtime_error(why + "chunk cut short");
        const std::size_t data = at + 8;
        if (type == "IHDR") {
            image.width = static_cast<int>(big_endian(file, data));
            image.height = static_cast<int>(big_endian(file, data + 4));
            const int depth = static_cast<unsigned char>(file[data + 8]);
            const int colour_type = static_cast<unsigned char>(file[data + 9]);
            const int interlace = static_cast<unsigned char>(file[data + 12]);
            if (depth != 8 || (colour_type != 2 && colour_type != 6) || interlace != 0)
                throw std::runtime_error(why + "not an 8-bit RGB(A) PNG without interlace");
            channels = colour_type == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream and must be joined in file order
            // before inflating.
            compressed.append(file, data, length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    if (channels == 0 || image.width <= 0 || image.height <= 0)
        throw std::runtime_error(why + "no image header");

    const auto w = static_cast<std::size_t>(image.width);
    const auto h = static_cast<std::size_t>(image.height);
    const std::size_t stride = w * static_cast<std::size_t>(channels);
    // Each row is preceded by one filter byte, so an RGB image 2 wide and 1 high inflates to 7
    // bytes.
    std::vector<std::uint8_t> raw((stride + 1) * h);
    // Goes in as the room available and comes back as the bytes written; a shorter result is
    // refused as well.
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (::uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                     static_cast<uLong>(compressed.size())) != Z_OK ||
        raw_size != raw.size())
        throw std::runtime_error(why + "image data do not inflate to the image size");

    std::vector<std::uint8_t> rows(stride * h);
    const auto bpp = static_cast<std::size_t>(channels);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* out = &rows[y * stride];
        const std::uint8_t* up = y > 0 ? &rows[(y - 1) * stride] : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            // a, b and c are the decoded bytes to the left, above and above left, 0 outside the
            // image. They come from the output, so rows must be decoded from the top and bytes
            // from the left.
            const int a = i >= bpp ? out[i - bpp] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= bpp ? up[i - bpp] : 0;
            int predicted = 0;
            switch (filter) {
            case 0:
                predicted = 0;
                break;
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) / 2;
                break;
            case 4:
                predicted = paeth(a, b, c);
                break;
            default:
                throw std::runtime_error(why + "unknown row filter");
            }
            // The sum wraps modulo 256, as the filters require: 200 + 100 gives 44.
            out[i] = static_cast<std::uint8_t>(in[i] + predicted);
        }
    }
    image.pixels.resize(w * h * 3);
    for (std::size_t p = 0; p < w * h; ++p) std::memcpy(&image.pixels[p * 3], &rows[p * bpp], 3);
    return image;
}

// Expects the form "#ff8000", here 255, 128 and 0. The first character is skipped unread, and a
// string under 5 characters makes substr throw std::out_of_range.
rgb colour_of(const std::string& hex) {
    const auto part = [&](std::size_t at) {
        return static_cast<int>(std::strtol(hex.substr(at, 2).c_str(), nullptr, 16));
    };
    return {part(1), part(3), part(5)};
}

} // namespace zanfo::test
