#pragma once
// The command line's progress on a terminal: one line on standard error,
// drawn once the run has lasted a second and redrawn a few times a second,
// and erased before anything else reaches the terminal and when the run
// ends, so that a finding or a reason never follows half a progress line.
// Where standard error is not a terminal there is no line at all, and a
// pipe or a file sees what it saw before.
#include <cstddef>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/progress.hpp"

namespace zanfo {

// "pass 1 of 2: 45%, 120 MB/s, 3 s left": the rate and the time left of the
// pass from its seconds so far, once there is a rate to tell. Written at
// out, which has room for progress_text_size characters; returns the length.
constexpr std::size_t progress_text_size = 96;
std::size_t format_progress(const pass_progress& progress, double seconds_in_pass, char* out);
std::string progress_text(const pass_progress& progress, double seconds_in_pass);

class progress_line final : public progress_observer {
  public:
    using text_writer = std::function<void(std::string_view)>;
    using clock = std::function<double()>; // seconds, never going back

    // write puts text on the terminal as it is; columns is the terminal's
    // width (0 or less: unknown), which the line never reaches, since a
    // line that wrapped cannot be erased with a carriage return.
    progress_line(text_writer write, clock now, int columns);
    ~progress_line() override;
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;

    bool on_progress(const pass_progress& progress) override;
    // Blanks the line and puts the cursor at its start; nothing when none is shown.
    void erase();

  private:
    void erase_locked();

    std::mutex mutex_; // the passes' thread draws; the run's writes erase
    text_writer write_;
    clock now_;
    std::size_t width_;
    double started_;
    int pass_ = 0;
    double pass_started_ = 0.0;
    double drawn_at_ = 0.0;
    bool drawn_once_ = false;
    std::size_t shown_ = 0; // characters of the line on the terminal now, below progress_text_size
};

// The pieces of a progress line on the terminal of fd.
progress_line::text_writer terminal_writer(int fd);
double steady_seconds();
int terminal_columns(int fd);

// A stream's buffer in front of target that erases the line before each
// write: standard error's. Standard output, where it is a terminal too,
// erases it through console_buffer::erase_first.
class line_erasing_buffer : public std::streambuf {
  public:
    line_erasing_buffer(std::streambuf* target, progress_line& line)
        : target_(target), line_(line) {}

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize n) override;
    int sync() override;

  private:
    std::streambuf* target_;
    progress_line& line_;
};

} // namespace zanfo
