#include "base/progress_line.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "base/console_output.hpp"

namespace {

using zanfo::pass_progress;
using zanfo::progress_unit;

pass_progress at(int pass, std::uint64_t done, std::uint64_t total,
                 progress_unit unit = progress_unit::bytes) {
    pass_progress p;
    p.pass = pass;
    p.done = done;
    p.total = total;
    p.unit = unit;
    return p;
}

struct text_case {
    pass_progress progress;
    double seconds;
    const char* text;
};

const text_case text_cases[] = {
    // No rate before there is one to tell.
    {at(1, 0, 1000), 5.0, "pass 1 of 2: 0%"},
    {at(1, 400, 1000), 0.05, "pass 1 of 2: 40%"},
    // Percent rounds down: 100% is said only of a pass that took everything.
    {at(1, 999, 1000), 1.0, "pass 1 of 2: 99%, 999 B/s, 1 s left"},
    {at(2, 1000, 1000), 2.0, "pass 2 of 2: 100%, 500 B/s"},
    {at(1, 450'000'000, 1'000'000'000), 3.75, "pass 1 of 2: 45%, 120 MB/s, 5 s left"},
    // The units step by thousands; below ten a figure keeps one decimal.
    {at(1, 9'500, 100'000), 1.0, "pass 1 of 2: 9%, 9.5 kB/s, 10 s left"},
    {at(1, 999'600, 100'000'000), 1.0, "pass 1 of 2: 0%, 1.0 MB/s, 1:40 left"},
    {at(1, 2'500'000'000, 5'000'000'000), 1.0, "pass 1 of 2: 50%, 2.5 GB/s, 1 s left"},
    {at(2, 2'500'000, 10'000'000, progress_unit::rows), 1.0,
     "pass 2 of 2: 25%, 2.5 M rows/s, 3 s left"},
    // Time left is rounded up, and past a minute written as clock time.
    {at(1, 100, 6'000), 1.0, "pass 1 of 2: 1%, 100 B/s, 59 s left"},
    {at(1, 100, 6'050), 1.0, "pass 1 of 2: 1%, 100 B/s, 1:00 left"},
    {at(1, 100, 6'101), 1.0, "pass 1 of 2: 1%, 100 B/s, 1:01 left"},
    {at(1, 100, 372'600), 1.0, "pass 1 of 2: 0%, 100 B/s, 1:02:05 left"},
};

TEST(ProgressLine, TextGivesPercentRateAndTimeLeft) {
    for (const text_case& c : text_cases)
        EXPECT_EQ(zanfo::progress_text(c.progress, c.seconds), c.text)
            << c.progress.pass << " " << c.progress.done << " of " << c.progress.total << " in "
            << c.seconds << " s";
}

// text, blanked with spaces to width.
std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width - text.size(), ' ');
}
std::string blank(std::size_t width) { return "\r" + std::string(width, ' ') + "\r"; }

// A line on a fake terminal, with a clock the test sets.
struct fake_terminal {
    double now = 0.0;
    std::string written;
    zanfo::progress_line line{[this](std::string_view text) { written += text; },
                              [this] { return now; }, 40};

    // What the line wrote at time t for progress p.
    std::string report(double t, const pass_progress& p) {
        now = t;
        written.clear();
        EXPECT_TRUE(line.on_progress(p)); // a line never stops a run
        return written;
    }
};

TEST(ProgressLine, DrawnAfterASecondAtMostFourTimesASecond) {
    fake_terminal t;
    EXPECT_EQ(t.report(0.0, at(1, 0, 1000)), "");
    EXPECT_EQ(t.report(0.5, at(1, 100, 1000)), "");
    EXPECT_EQ(t.report(1.0, at(1, 200, 1000)), ""); // more than a second, not a second
    EXPECT_EQ(t.report(1.25, at(1, 250, 1000)), "\rpass 1 of 2: 25%, 200 B/s, 4 s left");
    EXPECT_EQ(t.report(1.4, at(1, 300, 1000)), "");
    EXPECT_EQ(t.report(1.5, at(1, 375, 1000)), "\rpass 1 of 2: 37%, 250 B/s, 3 s left");
    // The second pass's rate counts from its own start; a shorter text
    // blanks what is left of the longer one.
    constexpr std::size_t longest = std::string_view("pass 1 of 2: 25%, 200 B/s, 4 s left").size();
    EXPECT_EQ(t.report(2.0, at(2, 0, 1000)), "\r" + padded("pass 2 of 2: 0%", longest));
    EXPECT_EQ(t.report(4.0, at(2, 1000, 1000)),
              "\r" + padded("pass 2 of 2: 100%, 500 B/s", longest));
}

TEST(ProgressLine, EraseBlanksTheLineOnceAndLeavesTheCursorAtItsStart) {
    fake_terminal t;
    t.line.erase();
    EXPECT_EQ(t.written, ""); // nothing shown, nothing to erase
    t.report(0.0, at(1, 0, 1000));
    EXPECT_EQ(t.report(2.0, at(1, 500, 1000)), "\rpass 1 of 2: 50%, 250 B/s, 2 s left");
    t.written.clear();
    t.line.erase();
    EXPECT_EQ(t.written, blank(std::string_view("pass 1 of 2: 50%, 250 B/s, 2 s left").size()));
    t.written.clear();
    t.line.erase();
    EXPECT_EQ(t.written, "");
    // Drawn again after an erase, with nothing left over to blank.
    EXPECT_EQ(t.report(3.0, at(1, 600, 1000)), "\rpass 1 of 2: 60%, 200 B/s, 2 s left");
}

// A line that wrapped could not be erased with a carriage return.
TEST(ProgressLine, NeverReachesTheLastColumn) {
    std::string written;
    double now = 0.0;
    zanfo::progress_line line([&](std::string_view text) { written += text; }, [&] { return now; },
                              12);
    now = 2.0;
    ASSERT_TRUE(line.on_progress(at(1, 500, 1000)));
    EXPECT_EQ(written, "\rpass 1 of 2");
    written.clear();
    line.erase();
    EXPECT_EQ(written, blank(11));
}

// Whatever is written to a stream in front of the terminal comes after the
// line is erased, never glued to it.
TEST(ProgressLine, WritesAfterTheLineErased) {
    std::stringbuf terminal;
    double now = 2.0;
    zanfo::progress_line line(
        [&](std::string_view text) { terminal.sputn(text.data(), std::streamsize(text.size())); },
        [&] { return now; }, 80);
    zanfo::line_erasing_buffer erasing(&terminal, line);
    std::ostream errors(&erasing);
    now = 3.5;
    ASSERT_TRUE(line.on_progress(at(1, 0, 1000)));
    errors << "zanfo: a finding\n" << std::flush;
    errors << 'x';
    EXPECT_EQ(terminal.str(), "\rpass 1 of 2: 0%" + blank(15) + "zanfo: a finding\nx");
}

// The console on the same terminal erases the line before each write.
TEST(ProgressLine, ConsoleWritesAfterTheLineErased) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    double now = 0.0;
    zanfo::progress_line line(
        zanfo::terminal_writer(ends[1]), [&] { return now; }, 80);
    {
        zanfo::console_buffer out(ends[1]);
        out.erase_first(&line);
        std::ostream console(&out);
        now = 2.0;
        ASSERT_TRUE(line.on_progress(at(1, 0, 1000)));
        console << "1000 lines 1000 points\n" << std::flush;
        out.erase_first(nullptr);
    }
    ::close(ends[1]);
    std::string read;
    char block[256];
    for (ssize_t n; (n = ::read(ends[0], block, sizeof block)) > 0;)
        read.append(block, static_cast<std::size_t>(n));
    ::close(ends[0]);
    EXPECT_EQ(read, "\rpass 1 of 2: 0%" + blank(15) + "1000 lines 1000 points\n");
}

} // namespace
