#pragma once
// A result file written through one large buffer into a temporary file of
// its own beside it, and put in place of the file of that name only once it
// is complete and closed: a run that stops early, fails or is interrupted
// leaves the previous file as it was, never a part of a new one. Every write,
// the close and the replacement are checked: a file that could not be
// written completely ends the run with "can't write file NAME".
//
// What a user of an open for writing relied on holds: a file he may not
// write is refused, and the new file keeps the earlier one's mode. A name
// that no rename can replace (a mount point, as a container maps one output
// file) is written in place, as such an open would, and close() says so.
// docs/result-files.md gives the guarantees and what each costs.
//
// Threads and processes: any number of result files may be written at once
// from any threads (each its own object); one object is used by one thread
// at a time. A process forked while files are being written starts with
// none of them: its signals remove only its own temporary files.
#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "base/file_identity.hpp"

namespace zanfo {

// How a result file came to stand under its name.
struct file_written {
    bool in_place = false; // copied over the earlier file, not put there whole
    int rename_error = 0;  // why not, when in place: EBUSY or EXDEV
};

// The note for a file written in place, without "zanfo: ".
std::string in_place_note(std::string_view name, int rename_error);

class result_file {
  public:
    result_file() = default;
    result_file(const result_file&) = delete;
    result_file& operator=(const result_file&) = delete;
    // Without close() (on unwinding) the temporary file is removed.
    ~result_file();

    // Creates the temporary file for name in the current directory; ends the
    // run when it cannot, when name leads to the data file, whose name the
    // replacement would take over, or when name is a file this process could not
    // open for writing.
    void create(const char* name, std::span<const file_identity> data_files);

    void write(std::string_view text) {
        if (text.size() >= buffer_.size() / 2) return write_through(text);
        if (buffer_.size() - used_ < text.size()) make_room(text.size());
        text.copy(buffer_.data() + used_, text.size());
        used_ += text.size();
    }

    // Room for n characters to be formatted in place; commit what was used.
    char* reserve(std::size_t n) {
        if (buffer_.size() - used_ < n) make_room(n);
        return buffer_.data() + used_;
    }
    void commit(std::size_t n) { used_ += n; }

    // Writes the rest, closes, and puts the file in place of name; a
    // failure of any of them ends the run. With ZANFO_SYNC=1 in the
    // environment the file reaches the disk before it takes the name.
    [[nodiscard]] file_written close();

  private:
    void keep_access_of(const struct stat& earlier);
    void make_room(std::size_t n);
    // A large text goes to the file as it is, without a copy in the buffer.
    void write_through(std::string_view text);
    file_written write_in_place(int rename_error);
    [[noreturn]] void fail(int error) const;

    int fd_ = -1;
    int slot_ = -1;   // the temporary name's entry in the table a signal clears
    pid_t owner_ = 0; // the process that made the temporary file
    bool replaces_ = false;
    bool sync_ = false;
    std::string name_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

// Puts the complete, closed file temporary in place of name, so that name
// leads to the earlier file or the new one at every moment and temporary is
// gone after it. Where the file system can swap the two names (and a file
// stands at name), they are swapped and the earlier file removed: a rename
// over an existing file makes ext4 write the new file's data first. Returns
// 0 or the error of the rename; EBUSY and EXDEV say that no file can take
// the name whole.
int replace_file(const char* temporary, const char* name);

// Removes the temporary files of the result files this process is writing,
// for a process that ends without unwinding; async-signal-safe.
void remove_temporary_files();

} // namespace zanfo
