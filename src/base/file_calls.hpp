#pragma once
// The system calls on the data and result files, each retried while a
// signal interrupts it and, for read and write, through short counts: an
// interrupted or partial call is no failure of the file. Each returns as
// the call does, with errno set on failure.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace zanfo {

int open_file(const char* path, int flags, mode_t mode = 0);

// Some bytes (more than 0), 0 at the end of the file, or -1.
ssize_t read_some(int fd, char* into, std::size_t size);

// Up to size bytes from the file's offset on, fewer only where the file
// ends; -1 on failure.
ssize_t read_at(int fd, char* into, std::size_t size, std::uint64_t offset);

// Every byte of from, or false.
bool write_all(int fd, const char* from, std::size_t size);

// The descriptor is released whatever close reports, so an interrupted
// close counts as done: a second close could close a file opened since.
bool close_file(int fd);

bool rename_file(const char* from, const char* to);

} // namespace zanfo
