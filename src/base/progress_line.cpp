#include "base/progress_line.hpp"

#include <algorithm>
#include <array>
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

// Text is put at out + at, within progress_text_size; returns the new end.
std::size_t put(char* out, std::size_t at, const char* format, auto... values) {
    if (at >= progress_text_size) return at;
    const int n = std::snprintf(out + at, progress_text_size - at, format, values...);
    return n < 0 ? at : std::min(at + static_cast<std::size_t>(n), progress_text_size - 1);
}

// Three figures at most ("120", "9.5"), in units a thousand apart.
std::size_t put_rate(char* out, std::size_t at, double per_second, progress_unit unit) {
    static const char* const byte_units[] = {"B/s", "kB/s", "MB/s", "GB/s", "TB/s"};
    static const char* const row_units[] = {"rows/s", "k rows/s", "M rows/s", "G rows/s",
                                            "T rows/s"};
    const char* const* units = unit == progress_unit::rows ? row_units : byte_units;
    std::size_t scale = 0;
    while (per_second >= 999.5 && scale + 1 < std::size(byte_units)) {
        per_second /= 1000.0;
        ++scale;
    }
    return put(out, at, per_second < 9.95 ? ", %.1f %s" : ", %.0f %s", per_second, units[scale]);
}

// "45 s", "2:05", "1:02:05": whole seconds, rounded up so that a pass
// about to end does not say 0.
std::size_t put_time_left(char* out, std::size_t at, double seconds) {
    const double whole = std::ceil(seconds);
    if (whole < 60.0) return put(out, at, ", %.0f s left", whole);
    const auto s = static_cast<long long>(std::min(whole, 1e12));
    if (s < 3600) return put(out, at, ", %lld:%02lld left", s / 60, s % 60);
    return put(out, at, ", %lld:%02lld:%02lld left", s / 3600, s / 60 % 60, s % 60);
}

} // namespace

std::size_t format_progress(const pass_progress& progress, double seconds_in_pass, char* out) {
    std::size_t at =
        put(out, 0, "pass %d of %d: %d%%", progress.pass, progress.passes, percent_done(progress));
    if (progress.done == 0 || seconds_in_pass < rate_seconds) return at;
    const double rate = static_cast<double>(progress.done) / seconds_in_pass;
    at = put_rate(out, at, rate, progress.unit);
    if (progress.done < progress.total)
        at = put_time_left(out, at, static_cast<double>(progress.total - progress.done) / rate);
    return at;
}

std::string progress_text(const pass_progress& progress, double seconds_in_pass) {
    std::array<char, progress_text_size> text;
    return {text.data(), format_progress(progress, seconds_in_pass, text.data())};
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
    // Built in place: nothing here allocates, so that memory running out
    // on another thread can still write its report through erase().
    std::array<char, progress_text_size + 2> text;
    text[0] = '\r';
    const std::size_t length =
        std::min(format_progress(progress, now - pass_started_, text.data() + 1), width_);
    // What is left of a longer line before is blanked with spaces; a line
    // is never longer than the room.
    const std::size_t end = std::max(shown_, length);
    std::fill(text.begin() + 1 + static_cast<std::ptrdiff_t>(length),
              text.begin() + 1 + static_cast<std::ptrdiff_t>(end), ' ');
    write_({text.data(), end + 1});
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
    std::array<char, progress_text_size + 2> blank;
    blank.fill(' ');
    blank[0] = '\r';
    blank[shown_ + 1] = '\r';
    write_({blank.data(), shown_ + 2});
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
