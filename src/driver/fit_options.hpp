#pragma once
// How a fit reads its points, as the caller asks: the command line from the
// environment, Python from its arguments. The results are the same to the
// bit whatever these are; the passes' plan is made from them once.
#include <cstddef>

#include "base/progress.hpp"

namespace zanfo {

struct fit_options {
    unsigned threads = 0;       // 0: ZANFO_THREADS, or else every CPU the process may use
    std::size_t piece_size = 0; // bytes of a file a thread takes at once; 0: the default
    std::size_t piece_rows = 0; // rows of point arrays, likewise
    // Told how far each pass over the points has come, and may stop the
    // fit (see base/progress.hpp); it must outlive the passes.
    progress_observer* observer = nullptr;
};

} // namespace zanfo
