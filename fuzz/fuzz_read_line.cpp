// The line reader over arbitrary file bytes, against a plain model of the
// line rules: the text ends at the first Ctrl-Z; LF ends a line and a CR
// just before it goes with it; a line of more than 126 characters keeps its
// first 126 and drops the rest up to its LF or a NUL; a NUL ends the kept
// text, and a line that is empty by it ends the data. A last line without
// a line end is read whole when it fits.
//
// The first input byte chooses where the rest lands: with its top bit set,
// comment lines are put before it so that it straddles the reader's block
// boundary. The file read as one range, twice with the same reader, and
// read in pieces of 1 to 64 bytes (chosen by the last input byte) must
// give the model's lines.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>

#include "input/line_reader.hpp"

namespace {

constexpr std::size_t block = std::size_t{1} << 20; // the reader's largest read
constexpr std::size_t keep = zanfo::max_line_length;

std::vector<std::string> model_lines(std::string_view bytes) {
    const std::size_t z = bytes.find('\x1a');
    if (z != std::string_view::npos) bytes = bytes.substr(0, z);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t lf = bytes.find('\n', pos);
        std::string_view text;
        std::size_t length = (lf == std::string_view::npos ? bytes.size() : lf) - pos;
        if (lf != std::string_view::npos && length > 0 && bytes[lf - 1] == '\r') --length;
        if (length <= keep && (lf != std::string_view::npos || bytes.size() - pos <= keep)) {
            text = bytes.substr(pos, length);
            pos = lf == std::string_view::npos ? bytes.size() : lf + 1;
        } else {
            text = bytes.substr(pos, keep);
            pos += keep;
            const std::size_t end = std::min(bytes.find('\n', pos), bytes.size());
            const std::size_t nul = bytes.substr(pos, end - pos).find('\0');
            const std::size_t stop = nul == std::string_view::npos ? end : pos + nul;
            pos = std::min(stop + 1, bytes.size());
        }
        const std::size_t nul = text.find('\0');
        if (nul != std::string_view::npos) {
            if (nul == 0) break;
            text = text.substr(0, nul);
        }
        lines.emplace_back(text);
    }
    return lines;
}

std::string path;

void read_pass(zanfo::line_reader& reader, const std::vector<std::string>& expected) {
    std::string_view line;
    for (const std::string& want : expected) {
        if (reader.read_line(line) != zanfo::line_status::line) std::abort();
        if (line != want) std::abort();
    }
    if (reader.read_line(line) != zanfo::line_status::end_of_data) std::abort();
}

void read_in_pieces(int fd, std::size_t size, std::size_t piece,
                    const std::vector<std::string>& expected) {
    zanfo::line_reader reader;
    std::string_view line;
    std::size_t next = 0;
    for (std::uint64_t k = 0;; ++k) {
        if (k > size / piece + 1) std::abort(); // the data must end
        reader.start(fd, zanfo::piece_range(k, piece), size);
        zanfo::line_status status;
        while ((status = reader.read_line(line)) == zanfo::line_status::line)
            if (next >= expected.size() || line != expected[next++]) std::abort();
        if (status == zanfo::line_status::end_of_data) break;
        if (status != zanfo::line_status::end_of_range) std::abort();
    }
    if (next != expected.size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/zanfo-fuzz-read-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) std::abort();
    ::close(fd);
    path = pattern;
    std::atexit([] { std::remove(path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes;
    if (size > 0 && (data[0] & 0x80) != 0) {
        // Long comment lines up to a point just before the block boundary, so the
        // input proper starts 0 to 127 bytes short of it.
        const std::size_t short_by = data[0] & 0x7f;
        bytes.assign(block - short_by, '*');
        for (std::size_t i = 8191; i < bytes.size(); i += 8192) bytes[i] = '\n';
        if (!bytes.empty()) bytes.back() = '\n';
    }
    if (size > 0) bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);

    const std::vector<std::string> expected = model_lines(bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    zanfo::line_reader reader;
    for (int pass = 0; pass < 2; ++pass) {
        reader.start(fd, zanfo::byte_range{}, bytes.size());
        read_pass(reader, expected);
    }
    const std::size_t piece = 1 + (size > 1 ? data[size - 1] % 64 : 0);
    read_in_pieces(fd, bytes.size(), piece, expected);
    ::close(fd);
    return 0;
}
