#pragma once
// Standard output as the program writes it: buffered, every write(2) checked,
// interrupted and short writes carried on, and the first failure's reason
// kept, so that a report that was lost can say why.
#include <array>
#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

namespace zanfo {

class progress_line;

class console_buffer : public std::streambuf {
  public:
    explicit console_buffer(int fd);
    console_buffer(const console_buffer&) = delete;
    console_buffer& operator=(const console_buffer&) = delete;
    ~console_buffer() override;

    // errno of the first failed write, 0 while none failed.
    [[nodiscard]] int error() const { return error_; }

    // A progress line on the same terminal, erased before each write; null: none.
    void erase_first(progress_line* line) { line_ = line; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize n) override;
    int sync() override;

  private:
    bool drain();

    int fd_;
    bool by_line_; // a terminal sees each line as it is made, as with stdio
    int error_ = 0;
    progress_line* line_ = nullptr;
    std::array<char, 1 << 16> buffer_{};
    std::size_t used_ = 0;
};

// Why stream could not take all of its text: the system's words where its
// buffer is a console_buffer that saw a failure, otherwise empty.
std::string failure_reason(const std::ostream& stream);

} // namespace zanfo
