#pragma once
// Tells whether two names lead to one file, so that a result file is never
// written over the data file it was made from (a data file named ZANFO.OUT,
// or a link to it).
#include <cstdint>
#include <optional>

namespace zanfo {

struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The identity of the file path names; none when it does not exist.
std::optional<file_identity> identity_of(const char* path);

// The identity of an open file, as it is whatever its name leads to now.
std::optional<file_identity> identity_of_open_file(int fd);

// Whether path names the file known by identity; false when either is missing.
bool is_same_file(const std::optional<file_identity>& identity, const char* path);

} // namespace zanfo
