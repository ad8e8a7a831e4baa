/*
 * Reduces a path or an open descriptor to its device and inode numbers, and compares files by that
 * pair.
 */
#include "base/file_identity.hpp"

#include <sys/stat.h>

namespace zanfo {
namespace {

file_identity identity_from(const struct stat& info) {
    return file_identity{static_cast<std::uint64_t>(info.st_dev),
                         static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace

std::optional<file_identity> identity_of(const char* path) {
    struct stat info {};
    // stat follows symbolic links, so a link yields its target's identity. Any failure gives none,
    // a denied directory included.
    if (::stat(path, &info) != 0) return std::nullopt;
    return identity_from(info);
}

std::optional<file_identity> identity_of_open_file(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return identity_from(info);
}

bool is_same_file(const std::optional<file_identity>& identity, const char* path) {
    if (!identity) return false;
    const std::optional<file_identity> other = identity_of(path);
    // Inode numbers are unique only within one device, so both must match.
    return other && other->device == identity->device && other->inode == identity->inode;
}

} // namespace zanfo
