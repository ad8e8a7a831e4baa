#pragma once
// A result file written through one large buffer into a temporary file of
// its own beside it, and renamed over the file of that name only once it is
// complete and closed: a run that stops early, fails or is interrupted
// leaves the previous file as it was, never a part of a new one. Every write,
// the close and the rename are checked: a file that could not be written
// completely ends the run with "can't write file NAME".
//
// What a user of an open for writing relied on holds: a file he may not
// write is refused, and the new file keeps the earlier one's mode. A name
// that no rename can replace (a mount point, as a container maps one output
// file) is written in place, as such an open would, and the note says so.
#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "base/file_identity.hpp"

namespace zanfo {

class result_file {
  public:
    result_file() = default;
    result_file(const result_file&) = delete;
    result_file& operator=(const result_file&) = delete;
    // Without close() (on unwinding) the temporary file is removed.
    ~result_file();

    // Creates the temporary file for name in the current directory; ends the
    // run when it cannot, when name leads to the data file, whose name the
    // rename would take over, or when name is a file this process could not
    // open for writing.
    void create(const char* name, std::span<const file_identity> data_files);

    void write(std::string_view text) {
        if (text.size() >= buffer_.size() / 2) return write_through(text);
        if (buffer_.size() - used_ < text.size()) make_room(text.size());
        text.copy(buffer_.data() + used_, text.size());
        used_ += text.size();
    }

    // Room for n characters to be formatted in place; commit what was used.
    char* reserve(std::size_t n) {
        if (buffer_.size() - used_ < n) make_room(n);
        return buffer_.data() + used_;
    }
    void commit(std::size_t n) { used_ += n; }

    // Writes the rest, closes, and puts the file in place of name; a
    // failure of any of them ends the run.
    void close();

  private:
    void keep_access_of(const struct stat& earlier);
    void make_room(std::size_t n);
    // A large text goes to the file as it is, without a copy in the buffer.
    void write_through(std::string_view text);
    void write_in_place(const char* temporary, int rename_error);
    [[noreturn]] void fail(int error) const;

    int fd_ = -1;
    int slot_ = -1; // the temporary name's entry in the table a signal clears
    std::string name_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

// Removes the temporary files of the result files being written, for a
// process that ends without unwinding; async-signal-safe.
void remove_temporary_files();

// While one lives, a result file that had to be written in place says so on
// errors, in one "zanfo: " line: the run's standard error, for the run.
class result_notes {
  public:
    explicit result_notes(std::ostream& errors);
    ~result_notes();
    result_notes(const result_notes&) = delete;
    result_notes& operator=(const result_notes&) = delete;

  private:
    std::ostream* previous_;
};

} // namespace zanfo
