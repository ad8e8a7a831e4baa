#include "input/data_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_calls.hpp"

namespace zanfo {
namespace {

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

open_status data_file::open(const char* path) {
    close();
    path_ = path;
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
    char first = 0;
    if (read_at(fd_, &first, 1, 0) < 0) {
        error_ = errno;
        close();
        return open_status::failed;
    }
    return open_status::ok;
}

void data_file::close() {
    if (fd_ >= 0) (void)close_file(fd_);
    fd_ = -1;
}

std::optional<file_identity> data_file::identity() const {
    return fd_ >= 0 ? identity_of_open_file(fd_) : std::nullopt;
}

file_rest data_file::rest_from(std::int64_t offset, bool first_text_only,
                               std::string_view mark) const {
    file_rest rest;
    if (fd_ < 0) return rest;
    std::array<char, std::size_t{1} << 16> chunk{};
    const std::int64_t start = offset;
    bool line_has_text = false;
    // Of the line being read, how many of its first characters are the mark.
    std::size_t column = 0;
    bool marked = !mark.empty();
    while (offset - start < rest_read_limit) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(chunk.size()), rest_read_limit - (offset - start)));
        const ssize_t got = read_at(fd_, chunk.data(), want, static_cast<std::uint64_t>(offset));
        if (got <= 0) {
            rest.text_lines += line_has_text ? 1 : 0;
            return rest;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char c = chunk[static_cast<std::size_t>(i)];
            if (marked && column < mark.size()) {
                marked = c == mark[column];
                if (marked && column + 1 == mark.size()) ++rest.marked_lines;
            }
            ++column;
            if (c == '\n') {
                rest.text_lines += line_has_text ? 1 : 0;
                line_has_text = false;
                column = 0;
                marked = !mark.empty();
            } else if (c != '\0' && c != ' ' && c != '\t' && c != '\r' && c != ctrl_z) {
                line_has_text = true;
                if (first_text_only) return file_rest{rest.bytes + i + 1, 1, false};
            }
        }
        rest.bytes += got;
        offset += got;
        if (static_cast<std::size_t>(got) < want) {
            rest.text_lines += line_has_text ? 1 : 0;
            return rest;
        }
    }
    // The rest is longer than what a note may read: its size is known
    // without reading it, and the lines counted are the least it holds.
    rest.text_lines += line_has_text ? 1 : 0;
    rest.counted = false;
    if (const std::optional<file_stamp> now = stamp_now(); now && now->size > start)
        rest.bytes = std::max(rest.bytes, now->size - start);
    return rest;
}

std::pair<std::string, std::int64_t> data_file::data_line_from(std::int64_t offset) const {
    if (fd_ < 0) return {};
    std::array<char, start_look_size> chunk{};
    const ssize_t got =
        read_at(fd_, chunk.data(), chunk.size(), static_cast<std::uint64_t>(offset));
    if (got <= 0) return {};
    std::string_view rest(chunk.data(), static_cast<std::size_t>(got));
    for (std::int64_t n = 1; !rest.empty(); ++n) {
        const std::size_t end = rest.find('\n');
        // A line that the chunk cuts is no line to judge by.
        if (end == std::string_view::npos) return {};
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        rest.remove_prefix(end + 1);
        if (!line.empty() && line[0] == '*') continue;
        if (line.size() > max_line_length || line.empty() || line[0] == '$') return {};
        return {std::string(line), n};
    }
    return {};
}

file_start data_file::look_at_start() const {
    file_start start;
    if (fd_ < 0) return start;
    std::array<char, start_look_size> chunk{};
    const ssize_t got = read_at(fd_, chunk.data(), chunk.size(), 0);
    if (got <= 0) return start;
    start.bytes = got;
    std::copy_n(chunk.begin(),
                std::min<std::size_t>(static_cast<std::size_t>(got), start.head.size()),
                start.head.begin());
    for (ssize_t i = 0; i < got; ++i) {
        const auto c = static_cast<unsigned char>(chunk[static_cast<std::size_t>(i)]);
        if (c == '\n') ++start.line_ends;
        if (c == 0) ++(i % 2 == 0 ? start.even_nuls : start.odd_nuls);
        // Escape begins the colours of a terminal log, which is text.
        const bool text_control = c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
                                  c == 0x1B || c == static_cast<unsigned char>(ctrl_z);
        if ((c < 0x20 && !text_control) || c == 0x7F) ++start.control;
    }
    return start;
}

bool looks_binary(const file_start& start) {
    // UTF-16 text of ASCII characters: a NUL beside every one of them.
    const std::int64_t nuls = start.even_nuls + start.odd_nuls;
    const bool utf16 = nuls * 4 >= start.bytes && (start.even_nuls == 0 || start.odd_nuls == 0);
    return !utf16 && nuls > 0 && start.control >= 4 && start.control * 32 >= start.bytes;
}

std::optional<file_stamp> data_file::stamp_now() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
    return stamp_of(info);
}

} // namespace zanfo
