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
constexpr std::size_t cut_text_room = 24; // of a cut line's rest, kept to say what was lost

// What a reader keeps of a line longer than max_line_length: its first
// max_line_length characters, moved out of the reader's buffer (the rest of
// the line may span many refills), and up to cut_text_room characters of
// what was cut off, to say what was lost. Both readers share it.
class over_long_line {
  public:
    // Keeps the line at start, of which available bytes (more than
    // max_line_length) are in the buffer; returns the kept text, with room
    // behind it for a NUL.
    char* keep(const char* start, std::size_t available);

    [[nodiscard]] std::string_view cut_text() const { return {cut_text_.data(), cut_text_size_}; }

  private:
    std::array<char, max_line_length + 1> kept_{};
    std::array<char, cut_text_room> cut_text_{};
    std::size_t cut_text_size_ = 0;
};

enum class open_status { ok, failed };
enum class line_status { line, end_of_data, read_error };

// Size and modification time of the open data file: a file that is
// appended to or rewritten while it is read shows a change in either.
struct file_stamp {
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    friend bool operator==(const file_stamp&, const file_stamp&) = default;
};

// What ended the data of a pass besides the end of the file: a line that
// begins with a NUL, or a Ctrl-Z byte. offset is that byte's place in the
// file.
enum class data_end { end_of_file, nul_line, ctrl_z };

// The file from a place on: how many bytes, and how many lines that hold
// more than NUL bytes, blanks and line ends.
struct file_rest {
    std::int64_t bytes = 0;
    std::int64_t text_lines = 0;
};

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
    // When the open failed on a file that is not a regular one, what it is
    // ("a pipe", "a directory"); empty otherwise.
    [[nodiscard]] const char* not_regular_kind() const { return not_regular_kind_; }

    // About the line read last: whether it was cut to max_line_length, and
    // then up to cut_text_room characters of what was cut off (to the line
    // end, a CR or a NUL); and the column (from 1) of a NUL that ended it
    // early, 0 for none.
    [[nodiscard]] bool line_was_cut() const { return cut_; }
    [[nodiscard]] std::string_view cut_text() const { return over_long_.cut_text(); }
    [[nodiscard]] std::size_t nul_column() const { return nul_column_; }

    // After read_line gave end_of_data: what ended the data, and where.
    [[nodiscard]] data_end end_of_data_kind() const { return end_kind_; }
    [[nodiscard]] std::int64_t end_of_data_offset() const { return end_offset_; }
    // The place in the file of the first byte not yet read as a line.
    [[nodiscard]] std::int64_t position() const {
        return block_offset_ + static_cast<std::int64_t>(begin_);
    }
    // The file from offset on, read apart from the lines; what could be
    // read of it after a read error. With first_text_only it stops at the
    // first byte of text, enough to tell whether any follows.
    [[nodiscard]] file_rest rest_from(std::int64_t offset, bool first_text_only = false) const;

    // The stamp taken when the file was opened, and one taken now.
    [[nodiscard]] const file_stamp& stamp_at_open() const { return stamp_at_open_; }
    [[nodiscard]] std::optional<file_stamp> stamp_now() const;

    // The open file, for readers of its pieces (data_piece_reader).
    [[nodiscard]] int descriptor() const { return fd_; }

  private:
    bool refill();
    bool skip_rest_of_line();

    int fd_ = -1;
    std::string path_;
    std::vector<char> block_;
    over_long_line over_long_;
    std::size_t begin_ = 0;         // first unread byte in block_
    std::size_t end_ = 0;           // end of valid bytes in block_
    std::int64_t block_offset_ = 0; // the place in the file of block_[0]
    bool at_eof_ = false;           // the file (or its text, at a Ctrl-Z) has no more bytes
    bool failed_ = false;
    int error_ = 0;
    const char* not_regular_kind_ = "";
    std::int64_t ctrl_z_offset_ = -1;
    data_end end_kind_ = data_end::end_of_file;
    std::int64_t end_offset_ = 0;
    bool cut_ = false;
    std::size_t nul_column_ = 0;
    file_stamp stamp_at_open_;
};

} // namespace zanfo
