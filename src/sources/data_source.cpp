#include "sources/data_source.hpp"

#include <algorithm>
#include <limits>

#include "base/plot_script_lines.hpp"
#include "input/line_notes.hpp"
#include "input/refusal_reason.hpp"

namespace zanfo {

std::optional<source_failure> data_source::open_files(const std::vector<std::string>& paths) {
    arrays_.reset();
    // A part the passes have not met yet holds no line.
    part_start_.assign(paths.size(), std::numeric_limits<std::int64_t>::max());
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
    files_ = text_files{};
    arrays_ = arrays;
    name_ = "(ARRAYS)";
    part_start_.assign(1, 0);
    readings_ = 0;
}

void data_source::begin_reading() const {
    if (readings_++ == 1) first_digest_ = digest_;
    digest_ = 0;
}

const std::vector<file_identity>& data_source::identities() const { return files_.identities(); }

std::uint64_t data_source::extent() const {
    return arrays_ ? static_cast<std::uint64_t>(std::max<std::int64_t>(arrays_->rows, 0))
                   : files_.size();
}

const data_file* data_source::file(std::size_t part) const {
    return arrays_ || part >= files_.count() ? nullptr : &files_.file(part);
}

void data_source::part_begins(std::size_t part, std::int64_t lines_before) {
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
    if (arrays_) return "row " + std::to_string(line);
    if (files_.count() <= 1) return "line " + std::to_string(line);
    const std::size_t part = part_of(line);
    return "line " + std::to_string(line - part_start_[part]) + " of " + files_.path(part);
}

std::string data_source::no_data_reason(std::int64_t lines, std::int64_t points,
                                        std::int64_t comment_lines) const {
    if (points > 0) return "";
    if (arrays_) return "the arrays have no rows"; // every row is a point
    if (lines == 0 && files_.size() == 0)
        return files_.count() == 1 ? "the data file is empty" : "the data files are empty";
    // A list is judged by its first file that holds anything.
    std::size_t first = 0;
    while (first + 1 < files_.count() && files_.file(first).stamp_at_open().size == 0) ++first;
    if (const std::string binary = binary_file_text(files_.file(first).look_at_start());
        !binary.empty())
        return files_.count() == 1 ? binary : files_.path(first) + ": " + binary;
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
    return "";
}

std::string data_source::describe_change(std::int64_t points_met, std::int64_t points) const {
    if (arrays_ && readings_ > 1 && digest_ != first_digest_)
        return "the arrays changed since the fit read them: their values are not those it "
               "fitted; the fit and ZANFO.OUT would describe different data, so fit them again, "
               "on a copy that nothing writes to";
    std::string change;
    for (std::size_t i = 0; i < files_.count() && change.empty(); ++i) {
        const data_file& file = files_.file(i);
        const std::optional<file_stamp> now = file.stamp_now();
        const file_stamp& then = file.stamp_at_open();
        const std::string whose = files_.count() == 1 ? "its" : files_.path(i) + "'s";
        if (now && now->size != then.size)
            change = whose + " size went from " + std::to_string(then.size) + " to " +
                     std::to_string(now->size) + " bytes";
        else if (now && *now != then)
            change = files_.count() == 1
                         ? "it was written to (its modification time moved)"
                         : files_.path(i) + " was written to (its modification time moved)";
    }
    if (points_met != points)
        change += (change.empty() ? "" : ", and ") + std::string("the second reading met ") +
                  std::to_string(points_met) + " points where the first met " +
                  std::to_string(points);
    if (change.empty()) return change;
    return std::string(files_.count() == 1 ? "the data file changed" : "the data files changed") +
           (files_.count() == 1 ? " while the run read it: " : " while the run read them: ") +
           change +
           "; the fit and ZANFO.OUT would describe different data, so run again on a copy "
           "that nothing writes to";
}

std::optional<source_failure> data_source::open_again() {
    if (arrays_) return std::nullopt;
    return files_.open_again();
}

void data_source::close() { files_.close(); }

} // namespace zanfo
