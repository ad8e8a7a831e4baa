#pragma once
// Where the points of a fit come from: data files read in order, or point
// arrays in memory. This is the one place that knows which: the passes take
// the pieces it gives, and ask it for the words of a place, the reason for
// no data and whether a second reading meets what the first one met.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/file_identity.hpp"
#include "input/data_file.hpp"
#include "sources/array_rows.hpp"
#include "sources/point_arrays.hpp"
#include "sources/text_files.hpp"

namespace zanfo {

// How the lines of a part of the data are named where the part is read
// alone (on a cluster's worker) or its sums are joined: as the lines of
// the whole data, whose files are read in order.
struct part_names {
    // The files of the list up to the part's own (for arrays, none), and
    // the lines of the data before each.
    std::vector<std::string> paths;
    std::vector<std::int64_t> starts;
    std::size_t files = 1;         // in the whole list
    std::int64_t lines_before = 0; // lines (rows) of the data before the part
    // The part's file as the first pass met it: a second pass that finds
    // it otherwise says that the data changed.
    std::optional<file_stamp> first_stamp;
};

// What a source whose parts were read elsewhere knows of each file: its
// size and, for a file that holds anything, what its first bytes say.
struct file_look {
    std::int64_t size = 0;
    std::string binary; // binary_file_text of its start; empty for text
};

class data_source {
  public:
    // The files at paths, read in order as one data set (one path: the
    // program's data file). The failure is that of the first file that
    // cannot be opened.
    std::optional<source_failure> open_files(const std::vector<std::string>& paths);
    // Arrays, which must stay as they are for as long as the source is used.
    void use_arrays(const point_arrays& arrays);
    // Bytes range of the file at path, or rows of arrays, as a part of a
    // larger data set whose lines are named by names.
    std::optional<source_failure> open_part(const std::string& path, byte_range range,
                                            const part_names& names);
    void use_array_part(const point_arrays& arrays, const part_names& names);
    // The names of a data set whose parts are read elsewhere: the files of
    // the list (none for arrays), how each looks and where its lines start.
    // The source gives no pieces.
    void name_parts(const std::vector<std::string>& paths, const std::vector<file_look>& looks,
                    const std::vector<std::int64_t>& starts);
    // Lines (rows) of the data before the source's first.
    [[nodiscard]] std::int64_t lines_before() const { return lines_before_; }

    // What the report prints and ZANFO.PLT names: the path with a to z
    // upper-cased; for several files the first and the last and their
    // count; "(ARRAYS)" for arrays.
    [[nodiscard]] const std::string& name() const { return name_; }
    // The name given from other paths to the same files: those the fit was
    // first made from, when it is made again from where they are now.
    void show_as(const std::vector<std::string>& paths);
    // The files the points are read from, which no result file may replace.
    [[nodiscard]] const std::vector<file_identity>& identities() const;

    // Bytes of the files, or rows of the arrays.
    [[nodiscard]] std::uint64_t extent() const;

    // Calls f with the source's pieces (file_pieces or array_pieces) of
    // piece_size bytes or piece_rows rows, and returns what it returns.
    template <class F>
    decltype(auto) with_pieces(std::size_t piece_size, std::size_t piece_rows, F&& f) const {
        if (arrays_) {
            begin_reading();
            return f(array_pieces{&*arrays_, std::max<std::size_t>(piece_rows, 1), &digest_});
        }
        return f(file_pieces(files_, piece_size, range_));
    }

    // The file a part of the data is, for what is said of the text around a
    // line; null for arrays.
    [[nodiscard]] const data_file* file(std::size_t part) const;
    // Whether the data are arrays' rows, read here or named from parts.
    [[nodiscard]] bool of_rows() const { return arrays_ || arrays_named_; }

    // The lines of a part begin behind line lines_before of the data: the
    // passes say so as they meet the part's first piece, in order.
    void part_begins(std::size_t part, std::int64_t lines_before);
    // The words for line (from 1) of the data: "line 12", "row 12", and
    // "line 3 of day2.dat" where several files are read.
    [[nodiscard]] std::string place(std::int64_t line) const;
    // The number of line within its part: what a reason that speaks of the
    // lines of its file counts.
    [[nodiscard]] std::int64_t line_in_part(std::int64_t line) const;

    // Why no data line was accepted, after the given lines, of which
    // comment_lines were comments; empty when points were.
    [[nodiscard]] std::string no_data_reason(std::int64_t lines, std::int64_t points,
                                             std::int64_t comment_lines) const;
    // How the files changed since they were opened, or the arrays since
    // their first reading, when a later reading
    // met points_met points where the first met points; empty when
    // nothing shows a change.
    [[nodiscard]] std::string describe_change(std::int64_t points_met, std::int64_t points) const;

    // The digest of the values of arrays (see value_digest) that the first
    // reading met; 0 before one and for files.
    [[nodiscard]] std::uint64_t digest() const { return readings_ > 1 ? first_digest_ : digest_; }

    // Ready for a second reading: the files opened again, the same files
    // unchanged.
    std::optional<source_failure> open_again();
    // The files closed after a reading.
    void close();

  private:
    // The whole data again, no part of a larger set.
    void forget_parts();
    [[nodiscard]] std::size_t part_of(std::int64_t line) const;
    [[nodiscard]] std::size_t list_size() const;
    [[nodiscard]] const std::string& path_of(std::size_t part) const;
    // A reading of arrays begins: the first one's digest is what every
    // later one must meet.
    void begin_reading() const;

    text_files files_;
    std::optional<point_arrays> arrays_;
    std::string name_;
    std::vector<std::int64_t> part_start_; // lines before each part
    // A part of a larger data set: its range, the names of the list's files
    // and their looks, which then stand in for the opened files'.
    byte_range range_;
    std::vector<std::string> paths_;
    std::vector<file_look> looks_;
    std::size_t files_named_ = 0; // 0: the source is the whole data
    std::int64_t lines_before_ = 0;
    bool arrays_named_ = false; // the parts named are arrays'
    std::optional<file_stamp> first_stamp_;
    // The files named, as the client sees them: no result file may replace one.
    std::vector<file_identity> named_identities_;
    mutable int readings_ = 0; // of the arrays, begun
    // Of the values the reading under way met; its pieces add to it at once,
    // atomically, so on its own 8 bytes on 32-bit machines too.
    alignas(8) mutable std::uint64_t digest_ = 0;
    mutable std::uint64_t first_digest_ = 0;
};

} // namespace zanfo
