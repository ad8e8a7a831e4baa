#include "input/line_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "base/file_calls.hpp"

namespace zanfo {
namespace {

// The most a read takes at once: one call per megabyte costs nothing, and
// a buffer of that size keeps memory flat whatever the size of the file.
constexpr std::size_t most_read = std::size_t{1} << 20;
// Read behind a range's own bytes at once: its last line almost always
// ends within them.
constexpr std::size_t spill = 4096;
// Raw bytes needed to decide whether a line fits (126 characters, and a CR
// LF pair behind them) and to keep the start of what a cut line loses.
constexpr std::size_t lookahead = max_line_length + 2 + cut_text_room;
constexpr char ctrl_z = '\x1a';

#if defined(__wasm_simd128__)
// memchr is the native library's vector search, but WebAssembly's is a byte
// loop, after the numbers the largest cost of a page's fit: there bytes are
// looked for 16 at a time.

// The offset of the first byte in [p, p + n) that equals a or b, or n.
std::size_t find_either(const char* p, std::size_t n, char a, char b) {
    const v128_t va = wasm_i8x16_splat(a);
    const v128_t vb = wasm_i8x16_splat(b);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const v128_t v = wasm_v128_load(p + i);
        const auto hits = static_cast<std::uint32_t>(
            wasm_i8x16_bitmask(wasm_v128_or(wasm_i8x16_eq(v, va), wasm_i8x16_eq(v, vb))));
        if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(hits));
    }
    while (i < n && p[i] != a && p[i] != b) ++i;
    return i;
}

const char* find_byte(const char* p, char c, std::size_t n) {
    const std::size_t at = find_either(p, n, c, c);
    return at == n ? nullptr : p + at;
}

// The first line end in [p, p + n), or null; no_nul says that no NUL comes
// before it (or in the window, where there is none), which spares the
// line's own search for one.
const char* find_line_end(const char* p, std::size_t n, bool& no_nul) {
    const std::size_t at = find_either(p, n, '\n', '\0');
    no_nul = at == n || p[at] == '\n';
    if (at == n) return nullptr;
    return no_nul ? p + at : find_byte(p + at, '\n', n - at);
}
#else
const char* find_byte(const char* p, char c, std::size_t n) {
    return static_cast<const char*>(std::memchr(p, c, n));
}

const char* find_line_end(const char* p, std::size_t n, bool& no_nul) {
    no_nul = false;
    return find_byte(p, '\n', n);
}
#endif

} // namespace

void line_reader::start(int fd, byte_range range, std::uint64_t expected_size) {
    fd_ = fd;
    begin_ = end_ = 0;
    at_eof_ = past_limit_ = false;
    stop_ = line_status::line;
    error_ = 0;
    ctrl_z_offset_ = -1;
    end_kind_ = data_end::end_of_file;
    end_offset_ = 0;
    cut_ = false;
    nul_column_ = 0;
    const std::uint64_t length = std::max<std::uint64_t>(range.end - range.begin, 1);
    next_offset_ = range.begin == 0 ? 0 : range.begin - 1;
    limit_ = range.begin + length - 1;
    expected_end_ = expected_size;
    most_read_ = static_cast<std::size_t>(std::min<std::uint64_t>(length, most_read)) + spill;
    read_size_ = most_read_;
    if (!refill()) return;
    if (range.begin == 0) return;
    // The byte before the range's first line is the first LF at or after
    // begin - 1; an LF from limit_ on belongs to the next range.
    const auto search = static_cast<std::size_t>(std::min<std::uint64_t>(length, most_read));
    while (end_ < search && !at_eof_)
        if (!refill()) return;
    const void* lf = std::memchr(buffer_.data(), '\n', std::min(end_, search));
    if (lf == nullptr) {
        // No line begins here. Where the text ends within these bytes, the
        // data end too: a range past the end of a file that shrank must not
        // pass for one more range to read.
        stop_ = line_status::end_of_range;
        if (at_eof_ && end_ <= search)
            (void)end_of_data(ctrl_z_offset_ >= 0 ? data_end::ctrl_z : data_end::end_of_file,
                              ctrl_z_offset_ >= 0 ? static_cast<std::uint64_t>(ctrl_z_offset_)
                                                  : next_offset_);
        return;
    }
    begin_ = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data()) + 1;
}

line_status line_reader::end_of_data(data_end kind, std::uint64_t offset) {
    end_kind_ = kind;
    end_offset_ = static_cast<std::int64_t>(offset);
    stop_ = line_status::end_of_data;
    return line_status::end_of_data;
}

bool line_reader::refill() {
    if (at_eof_) return true;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    std::size_t want = read_size_;
    // One byte past the size the file is thought to have shows its end
    // without another call; past that size the file grew, and is read on
    // in small steps.
    if (next_offset_ < expected_end_)
        want = static_cast<std::size_t>(
            std::min<std::uint64_t>(want, expected_end_ - next_offset_ + 1));
    else
        want = std::min(want, spill);
    // and the NUL behind a last line without a line end
    if (buffer_.size() < end_ + want + 1) buffer_.resize(end_ + want + 1);
    const ssize_t got = read_at(fd_, buffer_.data() + end_, want, next_offset_);
    if (got < 0) {
        stop_ = line_status::read_error;
        error_ = errno;
        return false;
    }
    const auto n = static_cast<std::size_t>(got);
    if (n < want) at_eof_ = true;
    next_offset_ += n;
    // The text ends at a Ctrl-Z; nothing behind it is ever read.
    char* const fresh = buffer_.data() + end_;
    if (const char* const z = find_byte(fresh, ctrl_z, n)) {
        const auto kept = static_cast<std::size_t>(z - fresh);
        next_offset_ -= n - kept;
        end_ += kept;
        ctrl_z_offset_ = static_cast<std::int64_t>(next_offset_);
        at_eof_ = true;
    } else {
        end_ += n;
    }
    // Past the range's own bytes only its last line is left to finish: a
    // long one is read in growing steps.
    if (next_offset_ > limit_) {
        read_size_ = past_limit_ ? std::min(read_size_ * 2, most_read_) : spill;
        past_limit_ = true;
    }
    // Where the range's limit falls in the buffer, so that a line's end is
    // held to it without working out its place in the file.
    const std::uint64_t base = next_offset_ - end_;
    limit_at_ = limit_ < base ? 0
                              : static_cast<std::size_t>(std::min<std::uint64_t>(
                                    limit_ - base, std::numeric_limits<std::size_t>::max()));
    return true;
}

char* line_reader::keep_over_long(const char* start, std::size_t available) {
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

line_status line_reader::read_line(std::string_view& line) {
    cut_ = false;
    nul_column_ = 0;
    if (stop_ != line_status::line) [[unlikely]]
        return stop_;
    if (end_ - begin_ < lookahead && !at_eof_) [[unlikely]] {
        while (end_ - begin_ < lookahead && !at_eof_)
            if (!refill()) return line_status::read_error;
    }

    char* const start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    if (available == 0) {
        if (ctrl_z_offset_ >= 0)
            return end_of_data(data_end::ctrl_z, static_cast<std::uint64_t>(ctrl_z_offset_));
        return end_of_data(data_end::end_of_file, offset_of(begin_));
    }
    // The line's place in the file, worked out only where it is needed: a
    // line that begins with a NUL.
    std::uint64_t line_offset = 0;

    const std::size_t window = std::min(available, lookahead);
    bool no_nul = false;
    const char* const lf = find_line_end(start, window, no_nul);
    std::size_t length = 0;
    bool over_long = false;
    if (lf != nullptr) {
        length = static_cast<std::size_t>(lf - start);
        const bool crlf = length > 0 && start[length - 1] == '\r';
        if (length - (crlf ? 1 : 0) <= max_line_length) {
            if (begin_ + length >= limit_at_) [[unlikely]]
                stop_ = line_status::end_of_range;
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
        line_offset = offset_of(static_cast<std::size_t>(start - buffer_.data()));
        text = keep_over_long(start, available);
        length = max_line_length;
        cut_ = true;
        begin_ += max_line_length;
        if (!skip_rest_of_line()) return line_status::read_error;
    }

    // A line starting with a NUL ends the data; a later NUL ends the line.
    const void* const nul = no_nul && !over_long ? nullptr : std::memchr(text, '\0', length);
    if (nul != nullptr) {
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
        if (length == 0) {
            // Without a refill since the line began, its start is still in place.
            if (!cut_) line_offset = offset_of(static_cast<std::size_t>(start - buffer_.data()));
            return end_of_data(data_end::nul_line, line_offset);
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
bool line_reader::skip_rest_of_line() {
    for (;;) {
        const char* const from = buffer_.data() + begin_;
        const std::size_t n = end_ - begin_;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', n));
        const std::size_t limit = lf ? static_cast<std::size_t>(lf - from) : n;
        const auto* nul = static_cast<const char*>(std::memchr(from, '\0', limit));
        if (nul != nullptr || lf != nullptr) {
            const std::size_t at = begin_ + static_cast<std::size_t>((nul ? nul : lf) - from);
            if (nul == nullptr && at >= limit_at_) stop_ = line_status::end_of_range;
            begin_ = at + 1;
            return true;
        }
        begin_ = end_;
        if (at_eof_) return true;
        if (!refill()) return false;
    }
}

} // namespace zanfo
