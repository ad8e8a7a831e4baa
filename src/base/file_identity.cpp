#include "base/file_identity.hpp"

#include <sys/stat.h>

namespace zanfo {

std::optional<file_identity> identity_of(const char* path) {
    struct stat info {};
    if (::stat(path, &info) != 0) return std::nullopt;
    return file_identity{static_cast<std::uint64_t>(info.st_dev),
                         static_cast<std::uint64_t>(info.st_ino)};
}

bool is_same_file(const std::optional<file_identity>& identity, const char* path) {
    if (!identity) return false;
    const std::optional<file_identity> other = identity_of(path);
    return other && other->device == identity->device && other->inode == identity->inode;
}

} // namespace zanfo
