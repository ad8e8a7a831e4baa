/*
 * Thin wrappers over POSIX calls that hold no state: the loops repeat a call on EINTR, and other
 * failures reach the caller through errno.
 */
#include "base/file_calls.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zanfo {

int open_file(const char* path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

ssize_t read_some(int fd, char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// pread leaves the descriptor's own position alone, so these reads do not disturb read_some on the
// same fd. An error after some bytes still returns -1, and the count already read is lost.
ssize_t read_at(int fd, char* into, std::size_t size, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        // With size 100 and a first count of 60, the next call asks for 40 bytes at offset + 60.
        const ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool write_all(int fd, const char* from, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, from, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) {
            // A file that takes nothing would be retried for ever.
            errno = EIO;
            return false;
        }
        from += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool close_file(int fd) { return ::close(fd) == 0 || errno == EINTR; }

bool rename_file(const char* from, const char* to) {
    for (;;) {
        if (std::rename(from, to) == 0) return true;
        if (errno != EINTR) return false;
    }
}

} // namespace zanfo
