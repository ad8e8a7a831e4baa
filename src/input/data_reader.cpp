#include "input/data_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_calls.hpp"

namespace zanfo {
namespace {

// Large enough that a pass costs one read call per megabyte, small enough
// that memory stays flat whatever the size of the file.
constexpr std::size_t block_size = std::size_t{1} << 20;
// Raw bytes needed to decide whether a line fits (126 characters, and a CR
// LF pair behind them) and to keep the start of what a cut line loses.
constexpr std::size_t lookahead = max_line_length + 2 + cut_text_room;
constexpr char ctrl_z = '\x1a';

const char* kind_of_file(mode_t mode) {
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

file_stamp stamp_of(const struct stat& info) {
    return file_stamp{static_cast<std::int64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec),
                      static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

} // namespace

open_status data_reader::open(const char* path) {
    close();
    path_ = path;
    begin_ = end_ = 0;
    block_offset_ = 0;
    ctrl_z_offset_ = -1;
    at_eof_ = failed_ = false;
    error_ = 0;
    not_regular_kind_ = "";
    // O_NONBLOCK, because opening a FIFO without a writer would wait for
    // one; on the regular file that is all this accepts it changes nothing.
    fd_ = open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return open_status::failed;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Nothing but a regular file can be read a second time from its start.
        error_ = S_ISDIR(info.st_mode) ? EISDIR : ESPIPE;
        not_regular_kind_ = kind_of_file(info.st_mode);
        close();
        return open_status::failed;
    }
    // The stamp of the file as opened, before its first byte is read: a
    // change made from then on shows when the run compares it again.
    stamp_at_open_ = stamp_of(info);
    block_.assign(block_size + 1, '\0'); // and the NUL behind a last line without a line end
    if (!refill()) {
        close();
        return open_status::failed;
    }
    return open_status::ok;
}

void data_reader::close() {
    if (fd_ >= 0) (void)close_file(fd_);
    fd_ = -1;
}

std::optional<file_identity> data_reader::identity() const {
    return fd_ >= 0 ? identity_of_open_file(fd_) : std::nullopt;
}

bool data_reader::refill() {
    if (at_eof_) return true;
    if (begin_ > 0) {
        std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
        block_offset_ += static_cast<std::int64_t>(begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const ssize_t read = read_some(fd_, block_.data() + end_, block_size - end_);
    if (read < 0) {
        error_ = errno;
        failed_ = true;
        return false;
    }
    if (read == 0) {
        at_eof_ = true;
        return true;
    }
    // A short count is no end: the caller asks again while it needs bytes.
    const auto got = static_cast<std::size_t>(read);
    // The text ends at a Ctrl-Z; nothing behind it is ever read.
    char* const fresh = block_.data() + end_;
    if (const void* z = std::memchr(fresh, ctrl_z, got)) {
        end_ += static_cast<std::size_t>(static_cast<const char*>(z) - fresh);
        ctrl_z_offset_ = block_offset_ + static_cast<std::int64_t>(end_);
        at_eof_ = true;
    } else {
        end_ += got;
    }
    return true;
}

char* over_long_line::keep(const char* start, std::size_t available) {
    std::memcpy(kept_.data(), start, max_line_length);
    const char* const rest = start + max_line_length;
    const std::size_t room = std::min(available - max_line_length, cut_text_room);
    cut_text_size_ = 0;
    while (cut_text_size_ < room && rest[cut_text_size_] != '\n' && rest[cut_text_size_] != '\r' &&
           rest[cut_text_size_] != '\0')
        ++cut_text_size_;
    std::memcpy(cut_text_.data(), rest, cut_text_size_);
    return kept_.data();
}

line_status data_reader::read_line(std::string_view& line) {
    cut_ = false;
    nul_column_ = 0;
    if (failed_) return line_status::read_error;
    while (end_ - begin_ < lookahead && !at_eof_)
        if (!refill()) return line_status::read_error;

    char* const start = block_.data() + begin_;
    const std::int64_t line_offset = position();
    const std::size_t available = end_ - begin_;
    if (available == 0) {
        end_kind_ = ctrl_z_offset_ >= 0 ? data_end::ctrl_z : data_end::end_of_file;
        end_offset_ = ctrl_z_offset_ >= 0 ? ctrl_z_offset_ : line_offset;
        return line_status::end_of_data;
    }

    const std::size_t window = std::min(available, lookahead);
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', window));
    std::size_t length = 0;
    bool over_long = false;
    if (lf != nullptr) {
        length = static_cast<std::size_t>(lf - start);
        const bool crlf = length > 0 && start[length - 1] == '\r';
        if (length - (crlf ? 1 : 0) <= max_line_length) {
            begin_ += length + 1;
            if (crlf) --length;
        } else {
            over_long = true;
        }
    } else if (available <= max_line_length) {
        // The last line of the file, without a line end: read whole.
        length = available;
        begin_ = end_;
    } else {
        over_long = true;
    }
    char* text = start;
    if (over_long) {
        text = over_long_.keep(start, available);
        length = max_line_length;
        cut_ = true;
        begin_ += max_line_length;
        if (!skip_rest_of_line()) return line_status::read_error;
    }

    // A line starting with a NUL ends the data; a later NUL ends the line.
    if (const void* nul = std::memchr(text, '\0', length)) {
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
        if (length == 0) {
            end_kind_ = data_end::nul_line;
            end_offset_ = line_offset;
            return line_status::end_of_data;
        }
        nul_column_ = length + 1;
        cut_ = false; // what the NUL hid is not a cut of the line's length
    }
    // The byte behind the line is its line end, already passed, or the
    // spare byte behind the text or the kept part.
    text[length] = '\0';
    line = std::string_view(text, length);
    return line_status::line;
}

// Drops the rest of an over-long line, up to and including its line end or
// a NUL, or up to the end of the text.
bool data_reader::skip_rest_of_line() {
    for (;;) {
        const char* const from = block_.data() + begin_;
        const std::size_t n = end_ - begin_;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', n));
        const std::size_t limit = lf ? static_cast<std::size_t>(lf - from) : n;
        const auto* nul = static_cast<const char*>(std::memchr(from, '\0', limit));
        if (nul != nullptr || lf != nullptr) {
            begin_ += static_cast<std::size_t>((nul ? nul : lf) - from) + 1;
            return true;
        }
        begin_ = end_;
        if (at_eof_) return true;
        if (!refill()) return false;
    }
}

bool data_reader::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        error_ = errno;
        failed_ = true;
        return false;
    }
    begin_ = end_ = 0;
    block_offset_ = 0;
    ctrl_z_offset_ = -1;
    at_eof_ = failed_ = false;
    return refill();
}

file_rest data_reader::rest_from(std::int64_t offset, bool first_text_only) const {
    file_rest rest;
    if (fd_ < 0) return rest;
    char chunk[1 << 16];
    bool line_has_text = false;
    for (;;) {
        const ssize_t got = ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                rest.text_lines += line_has_text ? 1 : 0;
                line_has_text = false;
            } else if (c != '\0' && c != ' ' && c != '\t' && c != '\r' && c != ctrl_z) {
                line_has_text = true;
                if (first_text_only) return file_rest{rest.bytes + i + 1, 1};
            }
        }
        rest.bytes += got;
        offset += got;
    }
    rest.text_lines += line_has_text ? 1 : 0;
    return rest;
}

std::optional<file_stamp> data_reader::stamp_now() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
    return stamp_of(info);
}

} // namespace zanfo
