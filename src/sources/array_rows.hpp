#pragma once
// The rows of point arrays as a pass reads them: each row a data line that
// always scans, so that arrays and a file whose values are written with 17
// digits give the same bits. A row is never a comment, never an end mark and
// has no notes; a value that is not finite ends the pass at its row, as a
// value out of range ends it at its line in a file.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/uint128.hpp"
#include "input/piece_lines.hpp"
#include "input/scan_number.hpp"
#include "sources/point_arrays.hpp"

namespace zanfo {

// A digest of the values a reading of arrays met, whatever pieces it took
// them in and in whatever order, and of where each stood: the sum over the
// rows of a mix of the row's number and of its values' bits, each turned by
// its column. Nothing copies the arrays, so a second reading knows by this
// alone whether they changed. A row costs a multiplication beside those of
// its terms.
inline std::uint64_t column_bits(double value, std::size_t column) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return std::rotl(bits, static_cast<int>(13 * column));
}
inline std::uint64_t row_digest(std::uint64_t bits, std::int64_t row) {
    // The high half of the product folds the high bits into the low ones:
    // in the low half alone, two changes of sign would cancel.
    const auto product =
        static_cast<uint128>(bits ^ (static_cast<std::uint64_t>(row) * 0x9e3779b97f4a7c15u)) *
        0xbf58476d1ce4e5b9u;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64U);
}

class row_reader {
  public:
    // digest: the sum of the reading the piece belongs to (may be null),
    // which the piece adds its values' digests to.
    void start(const point_arrays& arrays, std::int64_t begin, std::int64_t end,
               std::uint64_t* digest = nullptr) {
        arrays_ = &arrays;
        begin_ = std::min(begin, arrays.rows);
        end_ = std::min(end, arrays.rows);
        digest_ = digest;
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
    std::uint64_t* digest_ = nullptr;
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
    std::uint64_t digest = 0;
    // Pieces are read on several threads at once; the sum does not depend
    // on the order they add theirs in. The compiler's atomic add, as the
    // page's C++ library has no std::atomic_ref.
    const auto add_digest = [&reader](std::uint64_t d) {
        if (reader.digest_ != nullptr) __atomic_fetch_add(reader.digest_, d, __ATOMIC_RELAXED);
    };
    for (std::int64_t row = reader.begin_; row < reader.end_; ++row) {
        ++lines;
        Y = arrays.at(0, row);
        std::uint64_t bits = column_bits(Y, 0);
        for (std::size_t c = 1; c < columns; ++c) {
            X[c - 1] = arrays.at(c, row);
            bits ^= column_bits(X[c - 1], c);
        }
        digest += row_digest(bits, row);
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
            add_digest(digest);
            return;
        }
        if (!take(Y, X, no_text, lines, std::string_view{}, needed_slots(Nc))) {
            outcome.lines = lines;
            add_digest(digest);
            return;
        }
    }
    add_digest(digest);
    outcome.lines = lines;
    if (reader.end_ == arrays.rows) outcome.end = piece_end::data_end;
}

// The rows of arrays cut into pieces of piece_size rows.
struct array_pieces {
    using reader = row_reader;
    const point_arrays* arrays = nullptr;
    std::uint64_t piece_size = 1;
    std::uint64_t* digest = nullptr; // of the reading, which each piece adds to
    [[nodiscard]] std::uint64_t extent() const { return static_cast<std::uint64_t>(arrays->rows); }
    // Starts r on piece k; the arrays are one part.
    std::size_t start(row_reader& r, std::uint64_t k) const {
        const byte_range rows = piece_range(k, piece_size);
        r.start(*arrays, static_cast<std::int64_t>(std::min<std::uint64_t>(rows.begin, extent())),
                static_cast<std::int64_t>(std::min<std::uint64_t>(rows.end, extent())), digest);
        return 0;
    }
    // The rows up to the end of piece k.
    [[nodiscard]] std::uint64_t done_after(std::uint64_t k) const {
        return k >= extent() / piece_size ? extent() : (k + 1) * piece_size;
    }
    // Whether the end of the rows of a part ends the data: there is one.
    [[nodiscard]] static constexpr bool last_part(std::size_t) { return true; }
};

} // namespace zanfo
