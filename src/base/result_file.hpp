#pragma once
// A result file written through one large buffer into a temporary file of
// its own beside it, and renamed over the file of that name only once it is
// complete and closed: a run that stops early, fails or is interrupted
// leaves the previous file as it was, never a part of a new one. Every write,
// the close and the rename are checked: a file that could not be written
// completely ends the run with "can't write file NAME".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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
    // run when it cannot, or when name leads to the data file, whose name
    // the rename would take over.
    void create(const char* name, const std::optional<file_identity>& data_file);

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
    void make_room(std::size_t n);
    // A large text goes to the file as it is, without a copy in the buffer.
    void write_through(std::string_view text);
    [[noreturn]] void fail(int error) const;

    int fd_ = -1;
    int slot_ = -1; // the temporary name's entry in the table a signal clears
    std::string name_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

} // namespace zanfo
