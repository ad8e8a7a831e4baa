#include "base/console_output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "base/progress_line.hpp"

namespace zanfo {

// The put area stays empty, so every character reaches overflow or xsputn:
// the report is a few lines, and this keeps line ends in view.
console_buffer::console_buffer(int fd) : fd_(fd), by_line_(::isatty(fd) == 1) {}

console_buffer::~console_buffer() { drain(); }

bool console_buffer::drain() {
    const char* p = buffer_.data();
    std::size_t left = used_;
    if (line_ != nullptr && left > 0) line_->erase();
    // After a failure nothing more is written: the report has a hole already.
    while (left > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
        } else if (n == 0) {
            error_ = EIO;
        } else {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    used_ = 0;
    return error_ == 0;
}

console_buffer::int_type console_buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char text = traits_type::to_char_type(c);
    return xsputn(&text, 1) == 1 ? c : traits_type::eof();
}

std::streamsize console_buffer::xsputn(const char* text, std::streamsize n) {
    const auto count = static_cast<std::size_t>(n);
    std::size_t done = 0;
    while (done < count) {
        if (used_ == buffer_.size() && !drain()) return static_cast<std::streamsize>(done);
        const std::size_t part = std::min(count - done, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, text + done, part);
        used_ += part;
        done += part;
    }
    if (by_line_ && std::memchr(text, '\n', count) != nullptr && !drain()) return 0;
    return n;
}

int console_buffer::sync() { return drain() ? 0 : -1; }

std::string failure_reason(const std::ostream& stream) {
    const auto* buffer = dynamic_cast<const console_buffer*>(stream.rdbuf());
    if (buffer == nullptr || buffer->error() == 0) return {};
    return std::strerror(buffer->error());
}

} // namespace zanfo
