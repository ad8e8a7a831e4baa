#include "input/data_piece.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zanfo {
namespace {

// Read behind the piece's own bytes at once: its last line almost always
// ends within them.
constexpr std::size_t spill = 4096;
// As in data_reader: 126 characters and a CR LF pair decide whether a line
// fits, and what a cut takes away is shown in part.
constexpr std::size_t lookahead = max_line_length + 2 + cut_text_room;
constexpr char ctrl_z = '\x1a';

} // namespace

void data_piece_reader::reserve(std::size_t piece_size) {
    // and the NUL behind a line
    const std::size_t capacity = std::max<std::size_t>(piece_size, 1) + spill + lookahead + 1;
    if (buffer_.size() < capacity) buffer_.assign(capacity, '\0');
}

void data_piece_reader::start(int fd, std::uint64_t index, std::size_t piece_size) {
    fd_ = fd;
    piece_size_ = std::max<std::size_t>(piece_size, 1);
    reserve(piece_size_);
    begin_ = end_ = 0;
    at_eof_ = failed_ = done_ = false;
    ctrl_z_offset_ = -1;
    end_kind_ = data_end::end_of_file;
    end_offset_ = 0;
    const std::uint64_t S = piece_size_;
    next_offset_ = index == 0 ? 0 : index * S - 1;
    limit_ = (index + 1) * S - 1;
    read_size_ = piece_size_ + spill;
    if (!refill()) return;
    read_size_ = spill;
    if (index == 0) return;
    // The byte before the piece's first line is the first LF at or after
    // index*S - 1; an LF from limit_ on is the next piece's.
    const std::size_t search = static_cast<std::size_t>(std::min<std::uint64_t>(end_, S));
    const void* lf = std::memchr(buffer_.data(), '\n', search);
    if (lf == nullptr) {
        done_ = true;
        return;
    }
    begin_ = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data()) + 1;
}

bool data_piece_reader::refill() {
    if (at_eof_) return true;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const std::size_t room = buffer_.size() - 1 - end_;
    const std::size_t want = std::min(room, read_size_);
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd_, buffer_.data() + end_ + got, want - got,
                                  static_cast<off_t>(next_offset_ + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed_ = true;
            error_ = errno;
            return false;
        }
        if (n == 0) {
            at_eof_ = true;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    next_offset_ += got;
    // The text ends at a Ctrl-Z; nothing behind it is ever read.
    char* const fresh = buffer_.data() + end_;
    if (const void* z = std::memchr(fresh, ctrl_z, got)) {
        const auto kept = static_cast<std::size_t>(static_cast<const char*>(z) - fresh);
        next_offset_ -= got - kept;
        end_ += kept;
        ctrl_z_offset_ = static_cast<std::int64_t>(next_offset_);
        at_eof_ = true;
    } else {
        end_ += got;
    }
    // A long skip reads in growing steps, up to the piece's size.
    read_size_ = std::min(read_size_ * 2, piece_size_ + spill);
    return true;
}

piece_status data_piece_reader::read_line(std::string_view& line) {
    cut_ = false;
    nul_column_ = 0;
    if (failed_) return piece_status::read_error;
    if (done_) return piece_status::end_of_piece;
    while (end_ - begin_ < lookahead && !at_eof_)
        if (!refill()) return piece_status::read_error;

    char* const start = buffer_.data() + begin_;
    const std::int64_t line_offset = position();
    const std::size_t available = end_ - begin_;
    if (available == 0) {
        end_kind_ = ctrl_z_offset_ >= 0 ? data_end::ctrl_z : data_end::end_of_file;
        end_offset_ = ctrl_z_offset_ >= 0 ? ctrl_z_offset_ : line_offset;
        return piece_status::end_of_data;
    }

    const std::size_t window = std::min(available, lookahead);
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', window));
    std::size_t length = 0;
    bool over_long = false;
    if (lf != nullptr) {
        length = static_cast<std::size_t>(lf - start);
        const bool crlf = length > 0 && start[length - 1] == '\r';
        if (length - (crlf ? 1 : 0) <= max_line_length) {
            if (offset_of(begin_ + length) >= limit_) done_ = true;
            begin_ += length + 1;
            if (crlf) --length;
        } else {
            over_long = true;
        }
    } else if (available <= max_line_length) {
        length = available; // the last line of the text, without a line end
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
        if (!skip_rest_of_line()) return piece_status::read_error;
    }

    if (const void* nul = std::memchr(text, '\0', length)) {
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
        if (length == 0) {
            end_kind_ = data_end::nul_line;
            end_offset_ = line_offset;
            return piece_status::end_of_data;
        }
        nul_column_ = length + 1;
        cut_ = false; // what the NUL hid is not a cut of the line's length
    }
    text[length] = '\0';
    line = std::string_view(text, length);
    return piece_status::line;
}

bool data_piece_reader::skip_rest_of_line() {
    for (;;) {
        const char* const from = buffer_.data() + begin_;
        const std::size_t n = end_ - begin_;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', n));
        const std::size_t limit = lf ? static_cast<std::size_t>(lf - from) : n;
        const auto* nul = static_cast<const char*>(std::memchr(from, '\0', limit));
        if (nul != nullptr || lf != nullptr) {
            const std::size_t at = begin_ + static_cast<std::size_t>((nul ? nul : lf) - from);
            if (nul == nullptr && offset_of(at) >= limit_) done_ = true;
            begin_ = at + 1;
            return true;
        }
        begin_ = end_;
        if (at_eof_) return true;
        if (!refill()) return false;
    }
}

} // namespace zanfo
