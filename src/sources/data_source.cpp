/*
 * Answers the questions the passes ask about a fit's input, from one of three states. With arrays_
 * set, rows in memory are the data; with files_named_ zero, the opened files_ answer; with it
 * above zero, the names, starts and looks handed in replace what the files would say. Line numbers
 * run through the whole data set, and part_start_ turns them back into a file and a line of it.
 * Files are opened first, read, then opened again for the second reading, after which
 * describe_change compares what the two met.
 */
#include "sources/data_source.hpp"

#include <algorithm>
#include <limits>

#include "base/plot_script_lines.hpp"
#include "input/line_notes.hpp"
#include "input/refusal_reason.hpp"

namespace zanfo {

// Leaves part_start_ alone, so a caller may fill it before or after this call. named_identities_
// stays too, but identities() ignores it while files_named_ is 0.
void data_source::forget_parts() {
    range_ = byte_range{};
    paths_.clear();
    looks_.clear();
    files_named_ = 0;
    lines_before_ = 0;
    arrays_named_ = false;
    first_stamp_.reset();
}

std::optional<source_failure> data_source::open_files(const std::vector<std::string>& paths) {
    arrays_.reset();
    forget_parts();
    // A part the passes have not met yet holds no line.
    part_start_.assign(paths.size(), std::numeric_limits<std::int64_t>::max());
    // The first part starts at 0 at once, so a line can be placed even before part_begins is
    // called.
    if (!part_start_.empty()) part_start_.front() = 0;
    show_as(paths);
    return files_.open(paths);
}

void data_source::show_as(const std::vector<std::string>& paths) {
    name_.clear();
    if (paths.size() == 1)
        name_ = plot_lines::printed_path(paths.front());
    else if (!paths.empty())
        name_ = plot_lines::printed_path(paths.front()) + " ... " +
                plot_lines::printed_path(paths.back()) + " (" + std::to_string(paths.size()) +
                " FILES)";
}

void data_source::use_arrays(const point_arrays& arrays) {
    // An empty text_files makes count() 0, so the loops over files and the identities find nothing
    // while arrays are in use.
    files_ = text_files{};
    arrays_ = arrays;
    name_ = "(ARRAYS)";
    part_start_.assign(1, 0);
    forget_parts();
    // The next reading counts as the first again, and its digest becomes the one later readings
    // are held to.
    readings_ = 0;
}

void data_source::begin_reading() const {
    // When the second reading begins, digest_ still holds the whole sum of the first, so it is
    // saved here before being zeroed. A third reading finds readings_ at 2 and leaves the saved
    // value as it is.
    if (readings_++ == 1) first_digest_ = digest_;
    digest_ = 0;
}

std::optional<source_failure> data_source::open_part(const std::string& path, byte_range range,
                                                     const part_names& names) {
    // This has to come first: open_files clears the range, names and stamp that are set below.
    std::optional<source_failure> failed = open_files({path});
    range_ = range;
    paths_ = names.paths;
    part_start_ = names.starts;
    if (part_start_.empty()) part_start_.assign(1, 0);
    // At least 1, because 0 would mean that the source is the whole data.
    files_named_ = std::max<std::size_t>(names.files, 1);
    lines_before_ = names.lines_before;
    first_stamp_ = names.first_stamp;
    return failed;
}

void data_source::use_array_part(const point_arrays& arrays, const part_names& names) {
    use_arrays(arrays);
    files_named_ = 1;
    lines_before_ = names.lines_before;
}

void data_source::name_parts(const std::vector<std::string>& paths,
                             const std::vector<file_look>& looks,
                             const std::vector<std::int64_t>& starts) {
    files_ = text_files{};
    arrays_.reset();
    range_ = byte_range{};
    show_as(paths);
    // show_as leaves the name empty for an empty list, which here stands for arrays.
    if (paths.empty()) name_ = "(ARRAYS)";
    paths_ = paths;
    looks_ = looks;
    named_identities_.clear();
    // Files without an identity are skipped, so positions in named_identities_ need not match
    // those in paths_.
    for (const std::string& path : paths)
        if (const std::optional<file_identity> identity = identity_of(path.c_str()))
            named_identities_.push_back(*identity);
    part_start_ = starts;
    if (part_start_.empty()) part_start_.assign(1, 0);
    files_named_ = std::max<std::size_t>(paths.size(), 1);
    lines_before_ = 0;
    if (paths.empty()) arrays_named_ = true;
}

std::size_t data_source::list_size() const {
    return files_named_ > 0 ? files_named_ : files_.count();
}

const std::string& data_source::path_of(std::size_t part) const {
    return files_named_ > 0 ? paths_[part] : files_.path(part);
}

const std::vector<file_identity>& data_source::identities() const {
    return files_named_ > 0 && !arrays_ ? named_identities_ : files_.identities();
}

std::uint64_t data_source::extent() const {
    // A negative row count becomes 0; cast directly to unsigned it would be a huge extent.
    return arrays_ ? static_cast<std::uint64_t>(std::max<std::int64_t>(arrays_->rows, 0))
                   : files_.size();
}

const data_file* data_source::file(std::size_t part) const {
    // Also null for a part that is not open here, as after name_parts, which empties files_.
    return arrays_ || part >= files_.count() ? nullptr : &files_.file(part);
}

void data_source::part_begins(std::size_t part, std::int64_t lines_before) {
    // A part read alone was told where its lines stand.
    if (files_named_ > 0) return;
    if (part < part_start_.size()) part_start_[part] = lines_before;
}

std::size_t data_source::part_of(std::int64_t line) const {
    // A part with no lines starts where the next one does; the line is in
    // the last part that starts before it.
    std::size_t part = 0;
    for (std::size_t p = 1; p < part_start_.size(); ++p)
        if (part_start_[p] < line) part = p;
    return part;
}

std::int64_t data_source::line_in_part(std::int64_t line) const {
    if (part_start_.size() <= 1) return line;
    return line - part_start_[part_of(line)];
}

std::string data_source::place(std::int64_t line) const {
    if (arrays_ || arrays_named_) return "row " + std::to_string(line);
    if (list_size() <= 1) return "line " + std::to_string(line);
    const std::size_t part = part_of(line);
    return "line " + std::to_string(line - part_start_[part]) + " of " + path_of(part);
}

std::string data_source::no_data_reason(std::int64_t lines, std::int64_t points,
                                        std::int64_t comment_lines) const {
    if (points > 0) return "";
    if (arrays_ || arrays_named_) return "the arrays have no rows"; // every row is a point
    const std::size_t count = list_size();
    // Sizes of named files come from looks_ by list position, so a list given to name_parts needs
    // one look for each path.
    const auto size_of = [&](std::size_t part) {
        return files_named_ > 0 ? looks_[part].size : files_.file(part).stamp_at_open().size;
    };
    std::int64_t bytes = 0;
    for (std::size_t part = 0; part < count; ++part)
        bytes += std::max<std::int64_t>(size_of(part), 0);
    if (lines == 0 && bytes == 0)
        return count == 1 ? "the data file is empty" : "the data files are empty";
    // A list is judged by its first file that holds anything.
    std::size_t first = 0;
    while (first + 1 < count && size_of(first) == 0) ++first;
    if (const std::string binary = files_named_ > 0
                                       ? looks_[first].binary
                                       : binary_file_text(files_.file(first).look_at_start());
        !binary.empty())
        return count == 1 ? binary : path_of(first) + ": " + binary;
    if (comment_lines > 0 && comment_lines == lines)
        return (comment_lines == 1
                    ? "the one line read begins"
                    : "every one of the " + lines_text(comment_lines) + " read begins") +
               std::string(" with *, which makes it a comment; a line of data must not begin "
                           "with *");
    // No data line and no refusal: the one line that is not a comment ends
    // the data.
    if (comment_lines == lines - 1)
        return "the data end at " + place(lines) +
               ", which begins with \"$\", before any data line" +
               (comment_lines > 0 ? "; the " + lines_text(comment_lines) + " before it " +
                                        (comment_lines == 1 ? "is a comment" : "are comments")
                                  : std::string());
    // An empty result here means that no explanation fits, for example 5 lines of which 3 are
    // comments.
    return "";
}

std::string data_source::describe_change(std::int64_t points_met, std::int64_t points) const {
    // Before a second reading begins, first_digest_ has not been saved, so the comparison would
    // mean nothing.
    if (arrays_ && readings_ > 1 && digest_ != first_digest_)
        return "the arrays changed since the fit read them: their values are not those it "
               "fitted; the fit and ZANFO.OUT would describe different data, so fit them again, "
               "on a copy that nothing writes to";
    std::string change;
    // A part read alone is one file of the list: said by the list's name
    // for it, and held to what the first pass met.
    const bool part = files_named_ > 0 && !paths_.empty();
    // The count is that of the whole list, so a worker reading one file of several still names the
    // file and speaks of files.
    const std::size_t count = part ? files_named_ : files_.count();
    // Stops at the first file that shows a change; later ones are not mentioned.
    for (std::size_t i = 0; i < files_.count() && change.empty(); ++i) {
        const data_file& file = files_.file(i);
        const std::optional<file_stamp> now = file.stamp_now();
        // The first pass's stamp, where given, also reveals a change made before this source
        // opened the file.
        const file_stamp& then = first_stamp_ ? *first_stamp_ : file.stamp_at_open();
        // The names run up to the part's own file, so the last one is it.
        const std::string& path = part ? paths_.back() : files_.path(i);
        const std::string whose = count == 1 ? "its" : path + "'s";
        // Size is tested first because it says more than a moved time; a stamp that cannot be had
        // now says nothing.
        if (now && now->size != then.size)
            change = whose + " size went from " + std::to_string(then.size) + " to " +
                     std::to_string(now->size) + " bytes";
        else if (now && *now != then)
            change = count == 1 ? "it was written to (its modification time moved)"
                                : path + " was written to (its modification time moved)";
    }
    // Joined to a file change if there is one: "its size went from 4096 to 4000 bytes, and the
    // second reading met 118 points where the first met 120".
    if (points_met != points)
        change += (change.empty() ? "" : ", and ") + std::string("the second reading met ") +
                  std::to_string(points_met) + " points where the first met " +
                  std::to_string(points);
    if (change.empty()) return change;
    return std::string(count == 1 ? "the data file changed" : "the data files changed") +
           (count == 1 ? " while the run read it: " : " while the run read them: ") + change +
           "; the fit and ZANFO.OUT would describe different data, so run again on a copy "
           "that nothing writes to";
}

std::optional<source_failure> data_source::open_again() {
    // Arrays have nothing to reopen; their digest shows a change once they are read again.
    if (arrays_) return std::nullopt;
    return files_.open_again();
}

// The list of files outlives the close, so their names still serve place() and open_again() can go
// through them.
void data_source::close() { files_.close(); }

} // namespace zanfo
