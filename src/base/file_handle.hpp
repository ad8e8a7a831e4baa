#pragma once
#include <cstdio>
#include <memory>

namespace zanfo {

struct file_closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
// Unwinding closes it: finish() throws, and every open file closes on the way up.
using file_handle = std::unique_ptr<std::FILE, file_closer>;

} // namespace zanfo
