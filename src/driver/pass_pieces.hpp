#pragma once
// What a pass reads its pieces from: the lines of the data file, or the
// rows of point arrays. The one pass takes either, so that arrays and a file
// whose values are written with 17 digits give the same bits. A row is a
// data line that always scans: no comments, no end mark, no notes; a value
// that is not finite ends the pass at its row, as a value out of range ends
// it at its line in a file.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/format_number.hpp"
#include "driver/pass_end.hpp"
#include "driver/pass_plan.hpp"
#include "driver/point_arrays.hpp"
#include "driver/run_state.hpp"
#include "input/scan_number.hpp"

namespace zanfo {

class row_reader {
  public:
    void start(const point_arrays& arrays, std::int64_t begin, std::int64_t end) {
        arrays_ = &arrays;
        begin_ = std::min(begin, arrays.rows);
        end_ = std::min(end, arrays.rows);
    }
    // What a line reader says of the line read last; a row has no text.
    [[nodiscard]] static constexpr bool line_was_cut() { return false; }
    [[nodiscard]] static constexpr std::string_view cut_text() { return {}; }
    [[nodiscard]] static constexpr std::size_t nul_column() { return 0; }

  private:
    template <class Comment, class Take>
    friend void read_piece(row_reader& reader, int Nc, piece_outcome& outcome, Comment&&,
                           Take&& take);

    const point_arrays* arrays_ = nullptr;
    std::int64_t begin_ = 0;
    std::int64_t end_ = 0;
};

// The loop of a pass over the rows of one piece, as read_piece over the
// lines of a file: take(Y, X, Y_text, row in the piece, text, scanned); a
// row is never a comment.
template <class Comment, class Take>
void read_piece(row_reader& reader, int Nc, piece_outcome& outcome, Comment&&, Take&& take) {
    const point_arrays& arrays = *reader.arrays_;
    const auto columns = static_cast<std::size_t>(Nc);
    double Y = 0.0;
    variable_cells X{1.0, 1.0, 1.0, 1.0};
    const short_decimal no_text; // ZANFO.OUT writes Y from its value
    std::int64_t lines = 0;
    for (std::int64_t row = reader.begin_; row < reader.end_; ++row) {
        ++lines;
        Y = arrays.at(0, row);
        for (std::size_t c = 1; c < columns; ++c) X[c - 1] = arrays.at(c, row);
        bool finite = std::isfinite(Y);
        for (std::size_t c = 1; c < columns; ++c) finite = finite && std::isfinite(X[c - 1]);
        if (!finite) [[unlikely]] {
            outcome.lines = lines;
            outcome.end = piece_end::value_not_finite;
            outcome.bad_line = lines;
            std::size_t c = 0;
            while (c + 1 < columns && std::isfinite(c == 0 ? Y : X[c - 1])) ++c;
            outcome.bad_column = c;
            outcome.bad_value = c == 0 ? Y : X[c - 1];
            return;
        }
        if (!take(Y, X, no_text, lines, std::string_view{}, needed_slots(Nc))) {
            outcome.lines = lines;
            return;
        }
    }
    outcome.lines = lines;
    if (reader.end_ == arrays.rows) outcome.end = piece_end::data_end;
}

// The pieces of a pass over the points of a run: the lines of its data
// file, or the rows of its arrays.
struct file_pieces {
    using reader = line_reader;
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t piece_size = 0;
    [[nodiscard]] std::uint64_t extent() const { return size; }
    void start(line_reader& r, std::uint64_t k) const {
        r.start(fd, piece_range(k, piece_size), size);
    }
};

struct array_pieces {
    using reader = row_reader;
    const point_arrays* arrays = nullptr;
    std::uint64_t piece_size = default_piece_rows;
    [[nodiscard]] std::uint64_t extent() const { return static_cast<std::uint64_t>(arrays->rows); }
    void start(row_reader& r, std::uint64_t k) const {
        const byte_range rows = piece_range(k, piece_size);
        r.start(*arrays, static_cast<std::int64_t>(std::min<std::uint64_t>(rows.begin, extent())),
                static_cast<std::int64_t>(std::min<std::uint64_t>(rows.end, extent())));
    }
};

// The plan of a pass over pieces: that of a file of their extent, cut into
// pieces of their size.
template <class Pieces> pass_plan plan_of(const pass_options& options, const Pieces& pieces) {
    pass_options by_pieces = options;
    by_pieces.piece_size = static_cast<std::size_t>(pieces.piece_size);
    return plan_for(by_pieces, static_cast<std::int64_t>(pieces.extent()));
}

// Where a pass over pieces is once pieces_taken of them are taken, to the
// observer of the passes, which may end the run. Out of the passes' way:
// most runs have no observer, and those that have one are told once a piece.
template <class Pieces>
[[gnu::cold, gnu::noinline]] void tell_observer(progress_observer& observer, const Pieces& pieces,
                                                int pass, std::uint64_t pieces_taken) {
    pass_progress progress;
    progress.pass = pass;
    progress.total = pieces.extent();
    const std::uint64_t size = std::max<std::uint64_t>(pieces.piece_size, 1);
    // Without the product that could overflow once every piece is taken.
    progress.done = pieces_taken >= progress.total / size + 1
                        ? progress.total
                        : std::min(pieces_taken * size, progress.total);
    progress.unit = std::is_same_v<typename Pieces::reader, row_reader> ? progress_unit::rows
                                                                        : progress_unit::bytes;
    tell_progress(&observer, progress);
}
template <class Pieces>
void tell_progress(const pass_options& options, const Pieces& pieces, int pass,
                   std::uint64_t pieces_taken) {
    if (options.observer != nullptr) tell_observer(*options.observer, pieces, pass, pieces_taken);
}

// Calls f with the pieces of the run's points, and returns what it returns.
template <class F>
decltype(auto) with_pieces(const run_state& state, const pass_options& options, F&& f) {
    if (state.arrays) return f(array_pieces{&*state.arrays, options.piece_rows});
    const std::int64_t size = state.data.stamp_at_open().size;
    return f(file_pieces{state.data.descriptor(),
                         static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)),
                         options.piece_size});
}

} // namespace zanfo
