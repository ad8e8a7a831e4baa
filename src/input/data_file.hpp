#pragma once
// The data file, opened once and read by its lines in stretches
// (line_reader): what the run knows of the file itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/file_identity.hpp"
#include "input/line_reader.hpp"

namespace zanfo {

enum class open_status { ok, failed };

// Size and modification time of the open data file: a file that is
// appended to or rewritten while it is read shows a change in either.
struct file_stamp {
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    friend bool operator==(const file_stamp&, const file_stamp&) = default;
};

// The file from a place on: how many bytes, and how many lines that hold
// more than NUL bytes, blanks and line ends. Only so much is read to count
// them: counted says whether the count covers every byte.
struct file_rest {
    std::int64_t bytes = 0;
    std::int64_t text_lines = 0;
    bool counted = true;
    std::int64_t marked_lines = 0; // lines that begin with the mark asked for
};

// What the first bytes of a file hold, to tell text from a binary file.
struct file_start {
    std::int64_t bytes = 0;   // looked at
    std::int64_t control = 0; // NUL and the other control bytes a text does not hold
    std::int64_t line_ends = 0;
    std::int64_t even_nuls = 0;  // NULs at even and at odd places: UTF-16 text has
    std::int64_t odd_nuls = 0;   // them at one of the two only
    std::array<char, 16> head{}; // the first bytes as they are, NUL after the end
};
constexpr std::int64_t start_look_size = 4096;

// A file whose start holds NUL bytes among many control bytes, and not as
// UTF-16 text has them: no text editor or program writes such text.
bool looks_binary(const file_start& start);

// How much of the rest of the file a note on it reads at most: a note
// must not cost what reading the data costs.
constexpr std::int64_t rest_read_limit = std::int64_t{1} << 20;

class data_file {
  public:
    data_file() = default;
    data_file(const data_file&) = delete;
    data_file& operator=(const data_file&) = delete;
    ~data_file() { close(); }

    // Opens path for reading and reads its first byte, so that a file that
    // cannot be read at all fails here. Only regular files are accepted: the
    // data are read twice, and a FIFO or a device could not be read again.
    open_status open(const char* path);

    // Closing a file that was only read cannot lose anything, so its result
    // does not matter.
    void close();

    // The open file, for the line readers of its stretches.
    [[nodiscard]] int descriptor() const { return fd_; }

    // The open file itself, whichever file its name leads to by now.
    [[nodiscard]] std::optional<file_identity> identity() const;

    // The errno of the call that failed the open, and the path as it was
    // opened.
    [[nodiscard]] int error() const { return error_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    // When the open failed on a file that is not a regular one, what it is
    // ("a pipe", "a directory"); empty otherwise.
    [[nodiscard]] const char* not_regular_kind() const { return not_regular_kind_; }

    // The file from offset on, read apart from the lines, at most
    // rest_read_limit bytes of it; what could be read of it after a read
    // error. With first_text_only it stops at the first byte of text,
    // enough to tell whether any follows.
    // With a mark, it also counts the lines that begin with it.
    [[nodiscard]] file_rest rest_from(std::int64_t offset, bool first_text_only = false,
                                      std::string_view mark = {}) const;

    // The first line from offset on that is not a comment, and how many
    // lines on from offset it is (1: the line that begins there), within
    // the first start_look_size bytes; empty and 0 without one.
    [[nodiscard]] std::pair<std::string, std::int64_t> data_line_from(std::int64_t offset) const;

    // The first start_look_size bytes of the file.
    [[nodiscard]] file_start look_at_start() const;

    // The stamp taken when the file was opened, and one taken now.
    [[nodiscard]] const file_stamp& stamp_at_open() const { return stamp_at_open_; }
    [[nodiscard]] std::optional<file_stamp> stamp_now() const;

  private:
    int fd_ = -1;
    std::string path_;
    int error_ = 0;
    const char* not_regular_kind_ = "";
    file_stamp stamp_at_open_;
};

} // namespace zanfo
