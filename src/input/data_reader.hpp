#pragma once
// The data stream, read as a DOS text stream in large blocks: CR LF is one
// line end, a lone CR an ordinary character, and a Ctrl-Z byte ends the text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_identity.hpp"
#include "base/line_text.hpp"

namespace zanfo {

// What the line buffer keeps of a line: room for its line end remains.
constexpr std::size_t max_line_length = 126;
static_assert(max_line_length + 2 == line_buffer_size);

enum class open_status { ok, failed };
enum class line_status { line, end_of_data, read_error };

class data_reader {
  public:
    data_reader() = default;
    data_reader(const data_reader&) = delete;
    data_reader& operator=(const data_reader&) = delete;
    ~data_reader() { close(); }

    // Opens path for reading and reads its first block, so that a file that
    // cannot be read at all fails here. Only regular files are accepted: the
    // data are read twice, and a FIFO or a device could not be rewound.
    open_status open(const char* path);

    // The next line, without its line end: at most max_line_length
    // characters and never a NUL, but followed by one (line.data()[
    // line.size()] is '\0'), which spares a scan its end tests. The view
    // lasts until the next call. A longer line keeps its first 126
    // characters and its rest is skipped up to its line end or a NUL. A line
    // that begins with a NUL ends the data, as the end of the file does.
    line_status read_line(std::string_view& line);

    // Back to the start of the file for the next pass.
    bool rewind();

    // Closing a file that was only read cannot lose anything, so its result
    // does not matter.
    void close();

    // The open file itself, whichever file its name leads to by now.
    [[nodiscard]] std::optional<file_identity> identity() const;

    // The errno of the call that failed the open, a read or the rewind, and
    // the path as it was opened.
    [[nodiscard]] int error() const { return error_; }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    bool refill();
    bool skip_rest_of_line();

    int fd_ = -1;
    std::string path_;
    std::vector<char> block_;
    std::array<char, max_line_length + 1>
        long_line_{};       // the kept part of an over-long line, and its NUL
    std::size_t begin_ = 0; // first unread byte in block_
    std::size_t end_ = 0;   // end of valid bytes in block_
    bool at_eof_ = false;   // the file (or its text, at a Ctrl-Z) has no more bytes
    bool failed_ = false;
    int error_ = 0;
};

} // namespace zanfo
