#pragma once
#include <cstddef>

namespace zanfo {

// The run's one line buffer: a data line's kept text (at most 126
// characters) with its two-byte line end fits, and so does every message
// the run builds from numbers.
constexpr std::size_t line_buffer_size = 128;

} // namespace zanfo
