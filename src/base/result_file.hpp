#pragma once
// A result file written through one large buffer. Every write and the close
// are checked: a file that could not be written completely ends the run with
// "can't write file NAME" instead of passing for a success.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_handle.hpp"
#include "base/file_identity.hpp"

namespace zanfo {

class result_file {
  public:
    result_file() = default;
    result_file(const result_file&) = delete;
    result_file& operator=(const result_file&) = delete;
    // On unwinding the file keeps what was written to it so far.
    ~result_file();

    // Creates (or truncates) name in the current directory; ends the run
    // when it cannot, or when name leads to the data file, which would be
    // destroyed by the truncation.
    void create(const char* name, const std::optional<file_identity>& data_file);

    void write(std::string_view text) {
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

    // Flushes and closes; a failure of either ends the run.
    void close();

  private:
    void make_room(std::size_t n);
    [[nodiscard]] bool flush();
    [[noreturn]] void fail() const;

    file_handle file_;
    std::string name_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

} // namespace zanfo
