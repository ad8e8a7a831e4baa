#include "base/progress_line.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace zanfo {
namespace {

// A run shorter than this shows no line: most runs are, and a line that
// flashes by tells nothing.
constexpr double quiet_seconds = 1.0;
// Redrawn at most four times a second: often enough to see it move, and
// a terminal write per redraw costs nothing beside a piece.
constexpr double redraw_seconds = 0.25;
// The rate of the first moments of a pass says little of the rest.
constexpr double rate_seconds = 0.1;
constexpr int default_columns = 80;

// Three figures at most: "120", "9.5".
void append_figure(std::string& text, double value) {
    char figure[32];
    std::snprintf(figure, sizeof figure, value < 9.95 ? "%.1f" : "%.0f", value);
    text += figure;
}

void append_rate(std::string& text, double per_second, progress_unit unit) {
    static const char* const byte_units[] = {"B/s", "kB/s", "MB/s", "GB/s", "TB/s"};
    static const char* const row_units[] = {"rows/s", "k rows/s", "M rows/s", "G rows/s",
                                            "T rows/s"};
    const char* const* units = unit == progress_unit::rows ? row_units : byte_units;
    std::size_t scale = 0;
    while (per_second >= 999.5 && scale + 1 < std::size(byte_units)) {
        per_second /= 1000.0;
        ++scale;
    }
    append_figure(text, per_second);
    text += ' ';
    text += units[scale];
}

// "45 s", "2:05", "1:02:05": whole seconds, rounded up so that a pass
// about to end does not say 0.
void append_time(std::string& text, double seconds) {
    const double whole = std::ceil(seconds);
    char time[48];
    if (whole < 60.0) {
        std::snprintf(time, sizeof time, "%.0f s", whole);
    } else {
        const auto s = static_cast<long long>(std::min(whole, 1e12));
        if (s < 3600)
            std::snprintf(time, sizeof time, "%lld:%02lld", s / 60, s % 60);
        else
            std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    }
    text += time;
}

} // namespace

std::string progress_text(const pass_progress& progress, double seconds_in_pass) {
    std::string text = "pass " + std::to_string(progress.pass) + " of " +
                       std::to_string(progress.passes) + ": " +
                       std::to_string(percent_done(progress)) + "%";
    if (progress.done == 0 || seconds_in_pass < rate_seconds) return text;
    const double rate = static_cast<double>(progress.done) / seconds_in_pass;
    text += ", ";
    append_rate(text, rate, progress.unit);
    if (progress.done < progress.total) {
        text += ", ";
        append_time(text, static_cast<double>(progress.total - progress.done) / rate);
        text += " left";
    }
    return text;
}

progress_line::progress_line(text_writer write, clock now, int columns)
    : write_(std::move(write)), now_(std::move(now)),
      // The last column is left free: a terminal that wraps there would
      // carry the cursor to the next line.
      width_(static_cast<std::size_t>(columns > 1 ? columns - 1 : default_columns - 1)),
      started_(now_()) {}

progress_line::~progress_line() { erase(); }

bool progress_line::on_progress(const pass_progress& progress) {
    const double now = now_();
    const std::lock_guard lock(mutex_);
    if (progress.pass != pass_) {
        pass_ = progress.pass;
        pass_started_ = now;
    }
    if (now - started_ <= quiet_seconds) return true;
    if (drawn_once_ && now - drawn_at_ < redraw_seconds) return true;
    std::string text = progress_text(progress, now - pass_started_);
    if (text.size() > width_) text.resize(width_);
    // What is left of a longer line before is blanked with spaces.
    const std::size_t length = text.size();
    if (shown_ > length) text.append(shown_ - length, ' ');
    text.insert(text.begin(), '\r');
    write_(text);
    shown_ = std::max(shown_, length);
    drawn_at_ = now;
    drawn_once_ = true;
    return true;
}

void progress_line::erase() {
    const std::lock_guard lock(mutex_);
    erase_locked();
}

void progress_line::erase_locked() {
    if (shown_ == 0) return;
    // Spaces rather than an escape sequence: every terminal takes them.
    std::string blank(shown_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    write_(blank);
    shown_ = 0;
}

progress_line::text_writer terminal_writer(int fd) {
    // A write the terminal refuses loses only the line: nothing to report.
    return [fd](std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::write(fd, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    };
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int terminal_columns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

line_erasing_buffer::int_type line_erasing_buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    line_.erase();
    return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize line_erasing_buffer::xsputn(const char* text, std::streamsize n) {
    line_.erase();
    return target_->sputn(text, n);
}

int line_erasing_buffer::sync() { return target_->pubsync(); }

} // namespace zanfo
