#pragma once
// One piece of the data file, read on its own so that the pieces of a file
// can be read on many threads at once and still give, piece after piece,
// exactly the lines data_reader gives.
//
// Piece k of size S owns the lines that begin after the first LF at or after
// byte k*S - 1 (piece 0 from byte 0), up to and including the first line
// that ends with an LF at or after byte (k+1)*S - 1. A new line begins behind
// every LF, whatever came before it (a line ends at its first LF, or earlier
// at a NUL in the skipped rest of an over-long line), so each piece can find
// its first line without knowing the pieces before it. A piece with no LF in
// its S bytes owns no line; the piece before it reads on into its bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "input/data_reader.hpp"

namespace zanfo {

enum class piece_status { line, end_of_piece, end_of_data, read_error };

class data_piece_reader {
  public:
    // Starts reading piece index of the given size from the open file fd.
    // The reader's buffer is kept from piece to piece.
    void start(int fd, std::uint64_t index, std::size_t piece_size);

    // The buffer for pieces of piece_size, made (and its pages touched) now.
    void reserve(std::size_t piece_size);

    // The next line of the piece, as data_reader::read_line gives it (at
    // most max_line_length characters, no NUL, a NUL right behind it).
    // end_of_data where the text of the file ends (its end, a Ctrl-Z, a line
    // that begins with a NUL); end_of_piece behind the piece's last line.
    piece_status read_line(std::string_view& line);

    // The errno of the read that failed.
    [[nodiscard]] int error() const { return error_; }

    // About the line read last, as data_reader tells it.
    [[nodiscard]] bool line_was_cut() const { return cut_; }
    [[nodiscard]] std::string_view cut_text() const { return over_long_.cut_text(); }
    [[nodiscard]] std::size_t nul_column() const { return nul_column_; }
    // After end_of_data: what ended the data, and where.
    [[nodiscard]] data_end end_of_data_kind() const { return end_kind_; }
    [[nodiscard]] std::int64_t end_of_data_offset() const { return end_offset_; }
    // The place in the file of the first byte not yet read as a line.
    [[nodiscard]] std::int64_t position() const {
        return static_cast<std::int64_t>(offset_of(begin_));
    }

  private:
    bool refill();
    bool skip_rest_of_line();
    [[nodiscard]] std::uint64_t offset_of(std::size_t i) const { return next_offset_ - (end_ - i); }

    int fd_ = -1;
    std::vector<char> buffer_;
    over_long_line over_long_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t next_offset_ = 0; // file offset of buffer_[end_]
    std::uint64_t limit_ = 0;       // a line ending in an LF from here on is the piece's last
    std::size_t read_size_ = 0;     // of the next refill
    std::size_t piece_size_ = 0;
    bool at_eof_ = false;
    bool failed_ = false;
    bool done_ = false;
    int error_ = 0;
    std::int64_t ctrl_z_offset_ = -1;
    data_end end_kind_ = data_end::end_of_file;
    std::int64_t end_offset_ = 0;
    bool cut_ = false;
    std::size_t nul_column_ = 0;
};

} // namespace zanfo
