#pragma once
// Data files read in order as one data set: one file, as the program reads
// it, or a list (a folder of daily logs). Each file is read as it would be
// alone, and their lines follow each other: the bits are those of one file
// that holds them all, for files that each end with a line end. Where a
// list differs from such a file: a file's last line ends with its file
// even without a line end, where a joined file would run it into the next
// file's first line; a "$" line, a Ctrl-Z or a line that begins with a NUL
// ends the data of the whole list, as it would end those of the joined file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_identity.hpp"
#include "input/data_file.hpp"
#include "input/line_reader.hpp"

namespace zanfo {

// Why a source could not be read: the program's message and its reason.
struct source_failure {
    std::string message;
    std::string reason;
};

class text_files {
  public:
    // Opens each path in order; the first that cannot be opened fails it.
    std::optional<source_failure> open(const std::vector<std::string>& paths);
    // Opens every file again for a second reading, which must meet the
    // files that the first reading met, unchanged.
    std::optional<source_failure> open_again();
    void close();

    [[nodiscard]] std::size_t count() const { return files_.size(); }
    [[nodiscard]] const data_file& file(std::size_t part) const { return *files_[part]; }
    [[nodiscard]] const std::string& path(std::size_t part) const { return paths_[part]; }
    // The files as they were first opened, which no result file may replace.
    [[nodiscard]] const std::vector<file_identity>& identities() const { return identities_; }
    // Bytes of every file, as opened.
    [[nodiscard]] std::uint64_t size() const { return size_; }

  private:
    std::vector<std::string> paths_;  // as typed, for what is said of them
    std::vector<std::string> reopen_; // the same files for a second reading, wherever the caller
                                      // has moved since
    std::vector<std::unique_ptr<data_file>> files_;
    std::vector<file_identity> identities_;              // of those that have one
    std::vector<std::optional<file_identity>> identity_; // of each file, for its second reading
    std::vector<file_stamp> stamps_;
    std::uint64_t size_ = 0;
};

// The files cut into pieces of piece_size bytes, file after file: a piece
// never spans two files, so each file's pieces are its own.
class file_pieces {
  public:
    using reader = line_reader;
    // Of every file, or of bytes [range.begin, range.end) of a single one
    // (a part of a larger file, read on a cluster's worker): the lines that
    // begin in the range.
    file_pieces(const text_files& files, std::uint64_t piece_size, byte_range range = {});

    [[nodiscard]] std::uint64_t extent() const {
        return whole_ ? files_->size() : range_.end - range_.begin;
    }
    // Starts r on piece k, and returns the part (the file) it is in.
    std::size_t start(line_reader& r, std::uint64_t k) const;
    // The bytes of the files up to the end of piece k.
    [[nodiscard]] std::uint64_t done_after(std::uint64_t k) const;
    // Whether the end of the text of a part is the end of the data.
    [[nodiscard]] bool last_part(std::size_t part) const { return part + 1 >= files_->count(); }

    std::uint64_t piece_size;

  private:
    const text_files* files_;
    byte_range range_;
    bool whole_;                             // every byte of every file, as the program reads them
    std::vector<std::uint64_t> first_piece_; // of each file, and behind the last
    std::vector<std::uint64_t> first_byte_;  // of each file in the whole, and behind the last
    [[nodiscard]] std::size_t part_of(std::uint64_t k) const;
};

} // namespace zanfo
