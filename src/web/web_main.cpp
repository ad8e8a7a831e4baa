// The page's way into the program: the worker calls these on a data file
// it has made visible in the file system (a File mounted in slices, never
// loaded whole), in a folder that takes the result files. A fit is the
// program's whole run, so the page shows the very report, the "zanfo: "
// lines and the files the command line gives for the same file.
#include <emscripten.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/progress.hpp"
#include "driver/fit_options.hpp"
#include "driver/run.hpp"
#include "plot/plot_run.hpp"

// EM_ASM names its arguments $0, $1.
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"

namespace {

// Words of the memory the page shares with the worker where it is
// cross-origin isolated: it reads how far the run is and asks for the stop
// there, while the worker's own thread is busy in the run.
std::atomic<std::int32_t> stop_asked{0};
std::atomic<std::int32_t> progress_word{0}; // pass * 1000 + percent
// The descriptor of the data File while it is open, for the helper threads
// that read it themselves (src/web/thread_files.js); -1 when none is.
std::atomic<std::int32_t> data_fd{-1};

std::string console_text;
std::string errors_text;

class page_observer : public zanfo::progress_observer {
  public:
    bool on_progress(const zanfo::pass_progress& progress) override {
        const std::int32_t word = progress.pass * 1000 + zanfo::percent_done(progress);
        if (word != progress_word.exchange(word, std::memory_order_relaxed)) {
#if !defined(__EMSCRIPTEN_PTHREADS__)
            // Without shared memory the page hears of it by a message, sent
            // at most once a percent.
            EM_ASM({ postMessage({type : "progress", word : $0}); }, word);
#endif
        }
        return stop_asked.load(std::memory_order_relaxed) == 0;
    }
};

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::int32_t* zanfo_web_stop_word() {
    return reinterpret_cast<std::int32_t*>(&stop_asked);
}

EMSCRIPTEN_KEEPALIVE std::int32_t* zanfo_web_data_fd_word() {
    return reinterpret_cast<std::int32_t*>(&data_fd);
}

EMSCRIPTEN_KEEPALIVE std::int32_t* zanfo_web_progress_word() {
    return reinterpret_cast<std::int32_t*>(&progress_word);
}

// The program run on path, Nc and No as typed, on threads threads, in the
// current folder; the exit status, with the report and the error stream
// kept for zanfo_web_console and zanfo_web_errors.
EMSCRIPTEN_KEEPALIVE int zanfo_web_fit(const char* path, const char* Nc, const char* No,
                                       unsigned threads) {
    stop_asked.store(0);
    progress_word.store(0);
    page_observer observer;
    zanfo::fit_options options;
    options.threads = threads;
#if defined(__EMSCRIPTEN_PTHREADS__)
    // Pieces of 1 MiB (the most the line reader asks at once) rather than
    // a quarter: with the File read through the page's shared windows the
    // fit of 10^7 lines on 15 threads takes 0.38 s against 0.40, for some
    // 34 MiB more memory. Any size gives the same bits.
    if (threads > 1) options.piece_size = std::size_t{1} << 20;
#endif
    options.observer = &observer;
    std::string program = "zanfo";
    std::string args[] = {program, path, Nc, No};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
    std::ostringstream console;
    std::ostringstream errors;
    const int status = zanfo::run({argv, 4}, console, errors, options);
    console_text = console.str();
    errors_text = errors.str();
    return status;
}

// zanfo-plot on ZANFO.PLT of the current folder, into ZANFO.SVG.
EMSCRIPTEN_KEEPALIVE int zanfo_web_plot() {
    std::string program = "zanfo-plot";
    char* argv[] = {program.data()};
    std::ostringstream out;
    std::ostringstream errors;
    const int status = zanfo::plot::plot_run({argv, 1}, out, errors);
    console_text = out.str();
    errors_text = errors.str();
    return status;
}

EMSCRIPTEN_KEEPALIVE const char* zanfo_web_console() { return console_text.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* zanfo_web_errors() { return errors_text.c_str(); }

} // extern "C"
