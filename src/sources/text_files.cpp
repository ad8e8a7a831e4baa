#include "sources/text_files.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace zanfo {
namespace {

source_failure failed_open(const data_file& file) {
    const std::string_view kind = file.not_regular_kind();
    if (!kind.empty())
        return {"can't open data file",
                file.path() + ": " + std::string(kind) +
                    ", but the data are read twice, so they must be in a regular file; "
                    "save them to a file first"};
    return {"can't open data file", file.path() + ": " + std::strerror(file.error())};
}

// A relative path made absolute from the current directory: a caller that
// changes directory between the fit and a write (os.chdir in Python) still
// reads the file the fit read. Where the directory has no name to give
// (removed, or out of the process's reach), the path stays as typed.
std::string from_current_directory(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    std::unique_ptr<char, decltype(&std::free)> directory(::getcwd(nullptr, 0), &std::free);
    if (!directory || directory.get()[0] != '/') return path;
    std::string absolute = directory.get();
    if (absolute.back() != '/') absolute += '/';
    return absolute + path;
}

} // namespace

std::optional<source_failure> text_files::open(const std::vector<std::string>& paths) {
    close();
    paths_ = paths;
    reopen_.clear();
    for (const std::string& path : paths_) reopen_.push_back(from_current_directory(path));
    files_.clear();
    identities_.clear();
    identity_.clear();
    stamps_.clear();
    size_ = 0;
    for (const std::string& path : paths_) {
        auto file = std::make_unique<data_file>();
        if (file->open(path.c_str()) != open_status::ok) return failed_open(*file);
        // The file read, not whatever the name leads to by the time the
        // result files are written.
        identity_.push_back(file->identity());
        if (identity_.back()) identities_.push_back(*identity_.back());
        stamps_.push_back(file->stamp_at_open());
        size_ += static_cast<std::uint64_t>(std::max<std::int64_t>(file->stamp_at_open().size, 0));
        files_.push_back(std::move(file));
    }
    return std::nullopt;
}

std::optional<source_failure> text_files::open_again() {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        data_file& file = *files_[i];
        if (file.open(reopen_[i].c_str()) != open_status::ok) {
            source_failure failed = failed_open(file);
            failed.reason.replace(0, reopen_[i].size(), paths_[i]);
            return failed;
        }
        const std::optional<file_identity> now = file.identity();
        const std::optional<file_identity>& then = identity_[i];
        const bool same_file =
            now && then && now->device == then->device && now->inode == then->inode;
        if (!same_file || file.stamp_at_open() != stamps_[i])
            return source_failure{"data file changed during the run",
                                  "the data file changed since the fit read it; fit it again"};
    }
    return std::nullopt;
}

void text_files::close() {
    for (const auto& file : files_) file->close();
}

file_pieces::file_pieces(const text_files& files, std::uint64_t size, byte_range range)
    : piece_size(std::max<std::uint64_t>(size, 1)), files_(&files), range_(range),
      whole_(range.begin == 0 && range.end == byte_range{}.end) {
    first_piece_.reserve(files.count() + 1);
    first_byte_.reserve(files.count() + 1);
    std::uint64_t pieces = 0;
    std::uint64_t bytes_before = 0;
    for (std::size_t i = 0; i < files.count(); ++i) {
        first_piece_.push_back(pieces);
        first_byte_.push_back(bytes_before);
        auto bytes = static_cast<std::uint64_t>(
            std::max<std::int64_t>(files.file(i).stamp_at_open().size, 0));
        if (!whole_) {
            range_.end = std::min(range_.end, bytes);
            range_.begin = std::min(range_.begin, range_.end);
            bytes = range_.end - range_.begin;
        }
        pieces += std::max<std::uint64_t>(bytes / piece_size + (bytes % piece_size != 0), 1);
        bytes_before += bytes;
    }
    first_piece_.push_back(pieces);
    first_byte_.push_back(bytes_before);
}

std::size_t file_pieces::part_of(std::uint64_t k) const {
    // One file: every piece is its own, the ones behind its end included.
    if (files_->count() <= 1) return 0;
    const auto behind = std::upper_bound(first_piece_.begin(), first_piece_.end() - 1, k);
    return static_cast<std::size_t>(behind - first_piece_.begin()) - 1;
}

std::uint64_t file_pieces::done_after(std::uint64_t k) const {
    if (files_->count() == 0) return 0;
    const std::size_t part = part_of(k);
    const std::uint64_t size = first_byte_[part + 1] - first_byte_[part];
    const std::uint64_t local = k - first_piece_[part];
    return first_byte_[part] + (local >= size / piece_size ? size : (local + 1) * piece_size);
}

std::size_t file_pieces::start(line_reader& r, std::uint64_t k) const {
    const std::size_t part = part_of(k);
    const data_file& file = files_->file(part);
    const auto size =
        static_cast<std::uint64_t>(std::max<std::int64_t>(file.stamp_at_open().size, 0));
    byte_range piece = piece_range(k - first_piece_[part], piece_size);
    if (!whole_) {
        // A range that reaches the end of its file ends as the file does.
        const bool to_end = range_.end >= size;
        piece.begin = std::min(range_.begin + piece.begin, range_.end);
        piece.end = std::min(range_.begin + piece.end, range_.end);
        if (to_end && piece.end >= size) piece.end = byte_range{}.end;
        // Behind the range the part's data end, as a file's do at its end.
        if (!to_end && piece.begin >= range_.end) piece = {size, byte_range{}.end};
    }
    r.start(file.descriptor(), piece, size);
    return part;
}

} // namespace zanfo
