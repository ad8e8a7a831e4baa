#pragma once
// The two passes over the data. The file is cut into pieces that are read
// and scanned (in the second pass also evaluated and written as text) at
// once, and taken in file order, so that every sum adds its terms in the
// order of the lines, ZANFO.OUT holds its lines in that order, and the
// first line in the file that ends a pass decides. One thread runs the
// same pieces one after the other.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "driver/run_state.hpp"

namespace zanfo {

// Large enough that a piece costs little to schedule, small enough that the
// pieces in flight stay a few megabytes.
constexpr std::size_t default_piece_size = std::size_t{1} << 18;

// Rows of point arrays a thread takes at once: about the values of a piece
// of a file.
constexpr std::size_t default_piece_rows = std::size_t{1} << 13;

// How the passes read the data file: the threads they may use, and the
// size of a piece. The results and every message are the same.
struct pass_options {
    unsigned threads = 1;
    std::size_t piece_size = default_piece_size;
    std::size_t piece_rows = default_piece_rows; // of point arrays
};

// Where the second pass writes ZANFO.OUT: into the current directory, into
// another folder, or nowhere.
struct comparison_target {
    bool write = true;
    std::string folder; // empty: the current directory
};

// The most pieces in flight: each holds a piece's lines as numbers (and in
// the second pass as text), a few megabytes at the most, so that memory
// stays bounded however many threads are asked for.
constexpr std::size_t most_slots = 18;

// How many threads and slots a pass over a file of file_size bytes uses:
// never more workers than the file has pieces, and none beside the calling
// thread for a file of one piece; a piece in flight for every thread and
// two more, so that a slow one does not hold every thread up.
struct pass_plan {
    unsigned threads = 1;
    std::size_t slots = 1;
    friend bool operator==(const pass_plan&, const pass_plan&) = default;
};
pass_plan plan_for(const pass_options& options, std::int64_t file_size);

// First pass: the normal equations of every observation, in file order, and
// the counts of lines and points; the notes on its lines go to errors.
void first_pass(run_state& state, std::ostream& console, std::ostream& errors,
                const pass_options& options = {});

// Second pass: ZANFO.OUT, one line per observation, and the sums of the
// statistics; then ZANFO.OUT and the data file are closed. A data file
// that changed since it was opened, or that no longer gives the points of
// the first pass, ends the run. The sums start afresh, so a pass can be
// made again to write ZANFO.OUT elsewhere.
void comparison_pass(run_state& state, std::ostream& console, std::ostream& errors,
                     const pass_options& options = {}, const comparison_target& target = {});

} // namespace zanfo
