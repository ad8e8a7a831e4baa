#pragma once
#include <cstddef>
#include <string_view>

namespace zanfo {

// The run's one line buffer: a data line's kept text (at most 126
// characters) with its two-byte line end fits, and so does every message
// the run builds from numbers.
constexpr std::size_t line_buffer_size = 128;

constexpr std::string_view version_text = "V1.0";

} // namespace zanfo
