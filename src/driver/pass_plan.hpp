#pragma once
// How a pass cuts its source into pieces and how many threads and pieces in
// flight it uses: shared by the passes and by the pieces they read.
#include <cstddef>
#include <cstdint>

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

// The most pieces in flight: each holds a piece's lines as numbers (and in
// the second pass as text), a few megabytes at the most, so that memory
// stays bounded however many threads are asked for.
constexpr std::size_t most_slots = 18;

// How many threads and slots a pass over a file of file_size bytes uses:
// never more workers than the file has pieces, and none beside the calling
// thread for a file of one piece; a piece in flight for every thread and
// two more, so that a slow one does not hold every thread up; no more
// threads than the address space left has room for (threads_with_room).
struct pass_plan {
    unsigned threads = 1;
    std::size_t slots = 1;
    friend bool operator==(const pass_plan&, const pass_plan&) = default;
};
pass_plan plan_for(const pass_options& options, std::int64_t file_size);

} // namespace zanfo
