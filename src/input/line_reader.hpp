#pragma once
// The lines of a stretch of the data file, read as DOS text: CR LF is one
// line end, a lone CR an ordinary character, and a Ctrl-Z byte ends the text.
//
// A stretch [begin, end) of the file owns the lines that begin behind the
// first LF at or after byte begin - 1 (from byte 0 when begin is 0), up to
// and including the first line that ends with an LF at or after byte end - 1.
// A new line begins behind every LF, whatever came before it (a line ends at
// its first LF, or earlier at a NUL in the skipped rest of an over-long
// line), so a stretch finds its first line without reading the ones before
// it, and stretches that follow each other give, one after the other,
// exactly the lines of the whole file. A stretch with no LF in its bytes
// owns no line: the one before it reads on into them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "base/line_buffer.hpp"

namespace zanfo {

// What a line keeps: room for its line end remains in the line buffer.
constexpr std::size_t max_line_length = 126;
static_assert(max_line_length + 2 == line_buffer_size);
constexpr std::size_t cut_text_room = 24; // of a cut line's rest, kept to say what was lost

struct byte_range {
    std::uint64_t begin = 0;
    std::uint64_t end = std::numeric_limits<std::uint64_t>::max();
};

// Piece index of a file cut into pieces of size bytes.
constexpr byte_range piece_range(std::uint64_t index, std::uint64_t size) {
    return {index * size, (index + 1) * size};
}

enum class line_status { line, end_of_range, end_of_data, read_error };

// What ended the data besides the end of the file: a line that begins with
// a NUL, or a Ctrl-Z byte.
enum class data_end { end_of_file, nul_line, ctrl_z };

class line_reader {
  public:
    // Starts on the lines of range in the open file fd, of which about
    // expected_size bytes are thought to be there (the file's size): the
    // buffer grows to what the reads need, no further. The buffer is kept
    // from one range to the next.
    void start(int fd, byte_range range, std::uint64_t expected_size);

    // The next line, without its line end: at most max_line_length
    // characters and never a NUL, but followed by one (line.data()[
    // line.size()] is '\0'), which spares a scan its end tests. The view
    // lasts until the next call. A longer line keeps its first 126
    // characters and its rest is skipped up to its line end or a NUL.
    // end_of_data where the text of the file ends (its end, a Ctrl-Z, a line
    // that begins with a NUL); end_of_range behind the range's last line.
    line_status read_line(std::string_view& line);

    // The errno of the read that failed.
    [[nodiscard]] int error() const { return error_; }

    // About the line read last: whether it was cut to max_line_length, and
    // then up to cut_text_room characters of what was cut off (to the line
    // end, a CR or a NUL); and the column (from 1) of a NUL that ended it
    // early, 0 for none.
    [[nodiscard]] bool line_was_cut() const { return cut_; }
    [[nodiscard]] std::string_view cut_text() const { return {cut_text_.data(), cut_text_size_}; }
    [[nodiscard]] std::size_t nul_column() const { return nul_column_; }

    // After end_of_data: what ended the data, and the place of that byte.
    [[nodiscard]] data_end end_of_data_kind() const { return end_kind_; }
    [[nodiscard]] std::int64_t end_of_data_offset() const { return end_offset_; }
    // The place in the file of the first byte not yet read as a line.
    [[nodiscard]] std::int64_t position() const {
        return static_cast<std::int64_t>(offset_of(begin_));
    }

  private:
    bool refill();
    bool skip_rest_of_line();
    line_status end_of_data(data_end kind, std::uint64_t offset);
    char* keep_over_long(const char* start, std::size_t available);
    [[nodiscard]] std::uint64_t offset_of(std::size_t i) const { return next_offset_ - (end_ - i); }

    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;         // first unread byte in buffer_
    std::size_t end_ = 0;           // end of the bytes read
    std::uint64_t next_offset_ = 0; // the place in the file of buffer_[end_]
    std::uint64_t limit_ = 0;       // a line ending in an LF from here on is the range's last
    std::uint64_t expected_end_ = 0;
    std::size_t read_size_ = 0; // of the next refill
    std::size_t most_read_ = 0; // the largest refill
    bool at_eof_ = false;       // the file (or its text, at a Ctrl-Z) has no more bytes
    std::size_t limit_at_ = 0;  // limit_'s place in buffer_, or the largest size
    bool past_limit_ = false;   // the reads have passed the range's own bytes
    // What every further call gives: line while there are lines; then the
    // end of the range or of the data, or a failed read.
    line_status stop_ = line_status::line;
    int error_ = 0;
    std::int64_t ctrl_z_offset_ = -1;
    data_end end_kind_ = data_end::end_of_file;
    std::int64_t end_offset_ = 0;
    bool cut_ = false;
    std::size_t nul_column_ = 0;
    // An over-long line's first max_line_length characters, moved out of the
    // buffer (its rest may span many refills), and the start of what was cut.
    std::array<char, max_line_length + 1> kept_{};
    std::array<char, cut_text_room> cut_text_{};
    std::size_t cut_text_size_ = 0;
};

} // namespace zanfo
